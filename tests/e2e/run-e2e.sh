#!/usr/bin/env bash
# One end-to-end run: the reference server on a free loopback port with a fresh database, a company and queued
# receipts; the Windows test program drives the real window against it under Wine; then the server's database is
# compared with what the program was given to send. Runs inside scripts/with-wine's environment.
#   run-e2e.sh SERVER_BINARY TEST_PROGRAM WORK_FOLDER [https]
# With https the server presents a certificate from a certificate authority made here, which the test program trusts
# in the current user's Root store, except in the cases that show an unknown authority being refused.
set -euo pipefail
server=$1 test_program=$2 work=$3 scheme=${4:-http}
here=$(cd "$(dirname "$0")" && pwd)
company=E2E
key=e2e-llave-0001

if [ ! -x "$server" ]; then
  echo "run-e2e: no reference server at $server: build the native preset first (cmake --build --preset native)," \
    "or point RUVELTA_SERVER_BINARY at one" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work"
database=$work/server.sqlite
echo "$key" | "$server" add-company "$company" --key-stdin --db "$database"
"$server" add-receipts "$company" --db "$database" <"$here/receipts.txt"

# shellcheck source=../../server/background.sh
. "$here/../../server/background.sh"
trap ruvelta_server_stop EXIT
tls=()
if [ "$scheme" = https ]; then
  # shellcheck source=../support/test_certificates.sh
  . "$here/../support/test_certificates.sh"
  (cd "$work" && test_authority test-ca && test_authority unknown-ca &&
    test_server_certificate server test-ca DNS:localhost IP:127.0.0.1 &&
    test_server_certificate unknown unknown-ca DNS:localhost IP:127.0.0.1)
  tls=("$work/server.pem" "$work/server.key")
  RUVELTA_E2E_CA=$(winepath -w "$work/test-ca.pem")
  export RUVELTA_E2E_CA

  # A second server, on the same database, whose certificate comes from an authority the test program never trusts.
  ruvelta_server_start "$server" "$database" 0 "$work/unknown-ca-server.log" "$work/unknown.pem" "$work/unknown.key"
  unknown_ca_server_pid=$ruvelta_server_pid
  trap 'ruvelta_server_stop; ruvelta_server_pid=$unknown_ca_server_pid ruvelta_server_stop' EXIT
  export RUVELTA_E2E_UNKNOWN_CA_SERVER=${ruvelta_server_url/127.0.0.1/localhost}
else
  export GTEST_FILTER='-*.Https*'
fi
ruvelta_server_start "$server" "$database" 0 "$work/server.log" "${tls[@]}"
echo "reference server at $ruvelta_server_url"

# By name over https: Wine's certificate check refuses 127.0.0.1 even with the certificate's IP entry for it.
[ "$scheme" = http ] || ruvelta_server_url=${ruvelta_server_url/127.0.0.1/localhost}
export RUVELTA_E2E_SERVER=$ruvelta_server_url RUVELTA_E2E_KEY=$key
RUVELTA_E2E_RECEIPTS=$(winepath -w "$here/receipts.txt")
RUVELTA_E2E_EXPECTED=$(winepath -w "$work/expected.json")
export RUVELTA_E2E_RECEIPTS RUVELTA_E2E_EXPECTED

status=0
# Bounded here, below the test's own time limit, so that a hung window still ends with the server stopped.
timeout 240 wine "$test_program" || status=$?
ruvelta_server_stop
echo "requests the server answered:"
sed 's/^/  /' "$work/server.log"
python3 "$here/check_server.py" "$server" "$database" "$company" "$work/expected.json" "$here/receipts.txt" || status=1
exit "$status"
