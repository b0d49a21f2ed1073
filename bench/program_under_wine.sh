#!/usr/bin/env bash
# The program that users run, timed: the real Ruvelta.exe under Wine sends an N-line portfolio file to the reference
# server on loopback, from the press of "Enviar la cartera generada" until the file has left the outbox; then curl
# sends the same N request bodies to the same server, one new connection per request, for comparison; then a bare
# blocking Winsock loop under Wine sends them too: the platform's floor, the most any Windows program reaches there.
#   bench/program_under_wine.sh [LINES ...]      (default: 1000 10000, five times over, interleaved; a size given
#                                                 again is run again)
# Prints, for each run: lines/s of all three, the program's ratio to each, the program's peak memory and how long its window took to
# answer a message during the run. Curl's own rate varies a lot from run to run, so for a size run more than once it
# also prints the medians.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
sizes=("$@")
((${#sizes[@]})) || sizes=(1000 10000 1000 10000 1000 10000 1000 10000 1000 10000)
runs=()  # "lines program_rate curl_rate floor_rate" of every run

scripts/bootstrap
command -v curl >/dev/null || { echo "program_under_wine: curl is missing (apt-get install curl)" >&2; exit 1; }
cmake --preset native >/dev/null
cmake --build --preset native --target ruvelta-server portfolio_fixture
cmake --preset windows >/dev/null
cmake --build --preset windows --target Ruvelta program_driver bare_winsock

server=$repo/build/native/server/ruvelta-server
fixture=$repo/build/native/bench/portfolio_fixture
work=$repo/build/bench-wine
company=Bench
key=bench-llave-0001

export WINEPREFIX=$work/prefix
# shellcheck source=../server/background.sh
. "$repo/server/background.sh"
trap ruvelta_server_stop EXIT

rows() { "$server" portfolio "$company" --db "$work/server.sqlite" | grep -c '"idvrem"' || true; }

for lines in "${sizes[@]}"; do
  rm -rf "$work"
  mkdir -p "$work/bodies"
  file=cartera_bench.txt
  "$fixture" "$lines" "$key" "$work/$file" "$work/bodies"
  echo "$key" | "$server" add-company "$company" --key-stdin --db "$work/server.sqlite" >/dev/null
  ruvelta_server_start "$server" "$work/server.sqlite" 0 "$work/server.log"
  # By name, as users give their server: the name's lookup is part of what they wait for.
  url=${ruvelta_server_url/127.0.0.1/localhost}

  # A fresh prefix: the work folders hold only this file.
  figures=$(scripts/with-wine bash -c '
    set -euo pipefail
    out=$WINEPREFIX/drive_c/Ruvelta/out
    mkdir -p "$out" "$WINEPREFIX/drive_c/Ruvelta/send" "$WINEPREFIX/drive_c/Pavesca"
    cp "$1" "$out/"
    wine "$2" "$(winepath -w "$3")" "$4" "$5" "$(basename "$1")"
  ' _ "$work/$file" "$repo/build/windows/bench/program_driver.exe" "$repo/build/windows/src/app/Ruvelta.exe" \
      "$url" "$key")
  figure() { sed -n "s/^$1=//p" <<<"$figures" | tr -d '\r'; }
  stored=$(rows)

  # curl: the same bodies, each on a new connection.
  config=$work/curl.config
  for ((i = 0; i < lines; i++)); do
    ((i == 0)) || echo next
    printf 'url = "%s/put_kdcartera"\ndata-binary = "@%s/bodies/%d"\noutput = "/dev/null"\n' \
      "$url" "$work" "$i"
  done >"$config"
  start=$(date +%s.%N)
  curl --silent --show-error --fail -H 'Content-Type: application/x-www-form-urlencoded' -H 'Connection: close' \
    --config "$config"
  curl_seconds=$(awk -v start="$start" -v end="$(date +%s.%N)" 'BEGIN { print end - start }')

  floor=$(scripts/with-wine bash -c 'wine "$1" localhost "$2" "$(winepath -w "$3")" "$4"' _ \
    "$repo/build/windows/bench/bare_winsock.exe" "${url##*:}" "$work/bodies" "$lines")
  floor_seconds=$(sed -n 's/^seconds=//p' <<<"$floor" | tr -d '\r')
  ruvelta_server_stop

  program_seconds=$(figure seconds)
  runs+=("$(awk -v n="$lines" -v p="$program_seconds" -v c="$curl_seconds" -v f="$floor_seconds" \
    'BEGIN { print n, n / p, n / c, n / f }')")
  awk -v n="$lines" -v p="$program_seconds" -v c="$curl_seconds" -v f="$floor_seconds" \
    -v floor_failures="$(sed -n 's/^failures=//p' <<<"$floor" | tr -d '\r')" -v outcome="$(figure outcome)" \
    -v stored="$stored" -v med="$(figure reply_ms_median)" -v max="$(figure reply_ms_max)" \
    -v replies="$(figure replies)" -v peak="$(figure peak_mb)" 'BEGIN {
      printf "%d lines: program %.0f lines/s (%.1f s, file %s, %d rows stored), curl %.0f lines/s, Winsock floor %.0f lines/s (%d failed); program/curl %.2f, program/floor %.2f\n",
        n, n / p, p, outcome, stored, n / c, n / f, floor_failures, (n / p) / (n / c), (n / p) / (n / f)
      printf "  window answered %d messages during the run: median %.1f ms, worst %.1f ms; program peak memory %.1f MiB\n",
        replies, med, max, peak
    }'
done

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for lines in $(printf '%s\n' "${sizes[@]}" | sort -n | uniq -d); do
  of_size=$(printf '%s\n' "${runs[@]}" | awk -v n="$lines" '$1 == n')
  awk -v n="$lines" -v count="$(wc -l <<<"$of_size")" -v p="$(awk '{ print $2 }' <<<"$of_size" | median)" \
    -v c="$(awk '{ print $3 }' <<<"$of_size" | median)" -v r="$(awk '{ print $2 / $3 }' <<<"$of_size" | median)" \
    -v f="$(awk '{ print $4 }' <<<"$of_size" | median)" -v rf="$(awk '{ print $2 / $4 }' <<<"$of_size" | median)" \
    'BEGIN { printf "%d lines, %d runs: median program %.0f lines/s, curl %.0f, Winsock floor %.0f; median program/curl %.2f, program/floor %.2f\n",
               n, count, p, c, f, r, rf }'
done
