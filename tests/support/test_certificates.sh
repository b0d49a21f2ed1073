# shellcheck shell=bash
# Test certificates made with openssl, in the current folder, for scripts that start a TLS server. Source it, then:
#   test_authority NAME                   NAME.pem, NAME.key: a self-signed certificate authority
#   test_server_certificate NAME CA ALT_NAME...
#                                         NAME.pem, NAME.key: a server certificate signed by CA for the subject
#                                         alternative names given, e.g. DNS:localhost IP:127.0.0.1; the first is its CN

test_authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

test_server_certificate() {
  local name=$1 ca=$2 alt_names
  shift 2
  alt_names=$(IFS=,; echo "$*")
  openssl req -newkey rsa:2048 -nodes -subj "/CN=${1#*:}" -keyout "$name.key" -out "$name.csr" 2>/dev/null
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=critical,CA:FALSE\n' "$alt_names" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 2 -extfile "$name.ext" \
    -out "$name.pem" 2>/dev/null
}
