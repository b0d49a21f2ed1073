# shellcheck shell=bash
# Test certificates made with openssl, in the current folder, for the test scripts. Source it, then:
#   test_authority NAME                   NAME.pem, NAME.key: a self-signed certificate authority
#   test_server_certificate NAME CA ALT_NAME...
#                                         NAME.pem, NAME.key: a server certificate signed by CA for the subject
#                                         alternative names given, e.g. DNS:localhost IP:127.0.0.1; the first is its CN
#   test_code_signing_certificate NAME CA SUBJECT
#                                         NAME.pem, NAME.key: a code-signing certificate signed by CA for the subject
#                                         given, e.g. /O=Company/CN=Company
#   test_code_signing_pfx NAME CA SUBJECT PASSWORD_FILE
#                                         the same, and NAME.pfx with its key, under a new password put in PASSWORD_FILE
#   test_timestamp_certificate NAME CA SUBJECT
#                                         NAME.pem, NAME.key: a time-stamping certificate signed by CA

test_authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

# issued_certificate NAME CA SUBJECT EXTENSIONS: NAME.pem and NAME.key, signed by CA with those extensions (lines).
issued_certificate() {
  local name=$1 ca=$2
  openssl req -newkey rsa:2048 -nodes -subj "$3" -keyout "$name.key" -out "$name.csr" 2>/dev/null
  printf '%s\nbasicConstraints=critical,CA:FALSE\n' "$4" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 2 -extfile "$name.ext" \
    -out "$name.pem" 2>/dev/null
}

test_server_certificate() {
  local name=$1 ca=$2 alt_names
  shift 2
  alt_names=$(IFS=,; echo "$*")
  issued_certificate "$name" "$ca" "/CN=${1#*:}" \
    "$(printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth' "$alt_names")"
}

test_code_signing_certificate() {
  issued_certificate "$1" "$2" "$3" "$(printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning')"
}

test_code_signing_pfx() {
  test_code_signing_certificate "$1" "$2" "$3"
  openssl rand -hex 16 >"$4"
  openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -passout "file:$4" -out "$1.pfx"
}

test_timestamp_certificate() {
  issued_certificate "$1" "$2" "$3" \
    "$(printf 'keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=critical,timeStamping')"
}
