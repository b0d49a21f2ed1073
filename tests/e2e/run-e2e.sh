#!/usr/bin/env bash
# One end-to-end run: the reference server on a free loopback port with a fresh database, a company and queued
# receipts; the Windows test program drives the real window against it under Wine; then the server's database is
# compared with what the program was given to send. Runs inside scripts/with-wine's environment.
#   run-e2e.sh SERVER_BINARY TEST_PROGRAM WORK_FOLDER
set -euo pipefail
server=$1 test_program=$2 work=$3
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
ruvelta_server_start "$server" "$database" 0 "$work/server.log"
echo "reference server at $ruvelta_server_url"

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
