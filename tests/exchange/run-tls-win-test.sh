#!/usr/bin/env bash
# The Windows https test: a certificate authority and server certificates made here with openssl, a loopback https
# server that echoes each request (tls_echo_server.py), then the Windows test program under Wine, which trusts the
# authority in the current user's Root store for its run. Runs inside scripts/with-wine's environment.
#   run-tls-win-test.sh TEST_PROGRAM WORK_FOLDER
set -euo pipefail
test_program=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# authority NAME: a self-signed CA; server NAME CA HOSTS...: a server certificate signed by CA for HOSTS.
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
server() {
  local name=$1 ca=$2 names=
  shift 2
  for host in "$@"; do names+="${names:+,}DNS:$host"; done
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$name.key" -out "$name.csr" 2>/dev/null
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=critical,CA:FALSE\n' "$names" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 2 -extfile "$name.ext" \
    -out "$name.pem" 2>/dev/null
}
authority trusted-ca
authority unknown-ca
server good trusted-ca localhost
server unknown unknown-ca localhost
server elsewhere trusted-ca elsewhere.example

python3 "$here/../support/tls_echo_server.py" good=good.pem:good.key unknown=unknown.pem:unknown.key \
  elsewhere=elsewhere.pem:elsewhere.key >ports.json &
echo_server=$!
trap 'kill $echo_server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s ports.json ] && break; sleep 0.05; done

RUVELTA_TLS_PORTS=$(cat ports.json)
RUVELTA_TLS_CA=$(winepath -w "$work/trusted-ca.pem")
RUVELTA_TLS_TARGET=$(winepath -w "$work/download.bin")
export RUVELTA_TLS_PORTS RUVELTA_TLS_CA RUVELTA_TLS_TARGET
timeout 240 wine "$test_program"
