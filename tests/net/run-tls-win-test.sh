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

# shellcheck source=../support/test_certificates.sh
. "$here/../support/test_certificates.sh"
test_authority trusted-ca
test_authority unknown-ca
test_server_certificate good trusted-ca DNS:localhost
test_server_certificate unknown unknown-ca DNS:localhost
test_server_certificate elsewhere trusted-ca DNS:elsewhere.example

python3 "$here/../support/tls_echo_server.py" good=good.pem:good.key unknown=unknown.pem:unknown.key \
  elsewhere=elsewhere.pem:elsewhere.key tls12=good.pem:good.key:1.2 >ports.json &
echo_server=$!
trap 'kill $echo_server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s ports.json ] && break; sleep 0.05; done

RUVELTA_TLS_PORTS=$(cat ports.json)
RUVELTA_TLS_CA=$(winepath -w "$work/trusted-ca.pem")
RUVELTA_TLS_TARGET=$(winepath -w "$work/download.bin")
export RUVELTA_TLS_PORTS RUVELTA_TLS_CA RUVELTA_TLS_TARGET
timeout 240 wine "$test_program"
