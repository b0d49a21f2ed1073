#!/usr/bin/env bash
# The program that users run, timed: the real Ruvelta.exe under Wine sends an N-line portfolio file to the reference
# server on loopback, from the press of "Enviar la cartera generada" until the file has left the outbox; then curl
# sends the same N request bodies to the same server, one new connection per request, for comparison; then a bare
# blocking Winsock loop under Wine sends them too: the floor of a program that waits for each reply before it opens
# the next connection.
#   bench/program_under_wine.sh [LINES ...]      (default: 1000 10000, five times over, interleaved; a size given
#                                                 again is run again)
# Prints, for each run: lines/s of all three, the program's ratio to each, the program's peak memory and how long its window took to
# answer a message during the run. Curl's own rate varies a lot from run to run, so for a size run more than once it
# also prints the medians.
#   bench/program_under_wine.sh automatic [RUNS]
# The sending by itself (build/windows/bench/automatic_sending.exe, RUNS times, 3 by default, each in a fresh prefix):
# the share of a core the program and Wine's server take while the outbox is idle and while another process appends to
# a file in it 100 and 1,000 times a second, and the time from a file's close to its first post; then the medians.
#   bench/program_under_wine.sh receipts [MEGABYTES ...]   (default: 11.6 23.2, five times over, interleaved)
# The receipts download of the real program (build/windows/bench/program_receipts.exe) from the reference server on
# loopback, filled with that many megabytes of receipts, over an earlier receipts file of the same size (copied aside
# first, as every download after the first does): the program's peak working set and private bytes; then the medians.
# With RECEIPTS_HTTPS=1 the server speaks https, with a certificate from a test authority the program's user trusts.
# Both modes take another build of the program from RUVELTA_EXE, to compare.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
mode=portfolio
case ${1:-} in automatic | receipts) mode=$1 && shift ;; esac
sizes=("$@")
program=${RUVELTA_EXE:-$repo/build/windows/src/app/Ruvelta.exe}
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
work=$repo/build/bench-wine

if [ "$mode" = automatic ]; then
  scripts/bootstrap
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target Ruvelta automatic_sending
  results=()
  for ((run = 1; run <= ${1:-3}; run++)); do
    rm -rf "$work"
    results+=("$(WINEPREFIX=$work/prefix scripts/with-wine bash -c 'wine "$1" "$(winepath -w "$2")"' _ \
      "$repo/build/windows/bench/automatic_sending.exe" "$program" | tr -d '\r')")
    echo "run $run: $(tr '\n' ' ' <<<"${results[-1]}")"
  done
  # The n-th value of a key in each run's output, and their median.
  across() { for r in "${results[@]}"; do sed -n "s/^$1=//p" <<<"$r" | sed -n "${2:-1}p"; done | median; }
  printf 'median of %d runs: idle %s %% of a core (wineserver %s %%)\n' "${#results[@]}" "$(across idle_cpu_percent)" \
    "$(across idle_wineserver_cpu_percent)"
  for n in 1 2; do
    printf '  %s appends a second: program %s %% of a core, wineserver %s %%\n' \
      "$(across writing_appends_per_second $n)" "$(across writing_cpu_percent $n)" \
      "$(across writing_wineserver_cpu_percent $n)"
  done
  printf '  close to first post: %s ms\n' "$(across close_to_post_ms_median)"
  exit 0
fi

if [ "$mode" = receipts ]; then
  ((${#sizes[@]})) || sizes=(11.6 23.2 11.6 23.2 11.6 23.2 11.6 23.2 11.6 23.2)
  scripts/bootstrap
  cmake --preset native >/dev/null
  cmake --build --preset native --target ruvelta-server
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target Ruvelta program_receipts
  server=$repo/build/native/server/ruvelta-server
  export WINEPREFIX=$work/prefix
  # shellcheck source=../server/background.sh
  . "$repo/server/background.sh"
  trap ruvelta_server_stop EXIT
  runs=()  # "megabytes peak_working_set peak_private" of every run
  for megabytes in "${sizes[@]}"; do
    rm -rf "$work"
    mkdir -p "$work"
    echo bench-llave-0001 | "$server" add-company Bench --key-stdin --db "$work/server.sqlite" >/dev/null
    # Receipts as the collectors report them, until the reply (joined by ";", after a 3-byte mark) has that size.
    LC_ALL=C awk -v bytes="$megabytes" 'BEGIN { for (i = 0; size < bytes * 1e6; i++) {
        line = sprintf("R%d|150001|90001|14/12/2026|500.00|Jos\303\251 \303\201ngel Mart\303\255nez", i)
        size += length(line) + 1; print line } }' >"$work/receipts.txt"
    "$server" add-receipts Bench --db "$work/server.sqlite" <"$work/receipts.txt"
    mkdir -p "$WINEPREFIX/drive_c/Ruvelta/in"
    cp "$work/receipts.txt" "$WINEPREFIX/drive_c/Ruvelta/in/kdrecibos.txt"
    tls=()
    if [ -n "${RECEIPTS_HTTPS:-}" ]; then
      # shellcheck source=../tests/support/test_certificates.sh
      (cd "$work" && . "$repo/tests/support/test_certificates.sh" && test_authority authority &&
        test_server_certificate server authority DNS:localhost)
      tls=("$work/server.pem" "$work/server.key")
    fi
    ruvelta_server_start "$server" "$work/server.sqlite" 0 "$work/server.log" "${tls[@]}"
    figures=$(scripts/with-wine bash -c 'wine "$1" "$(winepath -w "$2")" "$3" bench-llave-0001 ${4:+"$(winepath -w "$4")"}' \
      _ "$repo/build/windows/bench/program_receipts.exe" "$program" "${ruvelta_server_url/127.0.0.1/localhost}" \
      "${tls:+$work/authority.pem}" | tr -d '\r')
    ruvelta_server_stop
    figure() { sed -n "s/^$1=//p" <<<"$figures"; }
    runs+=("$megabytes $(figure peak_mb) $(figure private_mb)")
    awk -v mb="$megabytes" -v s="$(figure seconds)" -v bytes="$(figure receipts_bytes)" -v before="$(figure peak_mb_before)" \
      -v peak="$(figure peak_mb)" -v privateBefore="$(figure private_mb_before)" -v private="$(figure private_mb)" 'BEGIN {
        printf "%s MB of receipts: %.2f s, receipts file %d bytes; peak working set %.1f MiB (%.1f before the press), private bytes at the end %.1f MiB (%.1f before); goal %.1f MiB\n",
          mb, s, bytes, peak, before, private, privateBefore, (3 * mb * 1e6 + 50e6) / 1048576 }'
  done
  for megabytes in $(printf '%s\n' "${sizes[@]}" | sort -g | uniq); do
    of_size=$(printf '%s\n' "${runs[@]}" | awk -v mb="$megabytes" '$1 == mb')
    printf '%s MB, %d runs: median peak working set %s MiB, private bytes at the end %s MiB\n' "$megabytes" \
      "$(wc -l <<<"$of_size")" "$(awk '{ print $2 }' <<<"$of_size" | median)" "$(awk '{ print $3 }' <<<"$of_size" | median)"
  done
  exit 0
fi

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

for lines in $(printf '%s\n' "${sizes[@]}" | sort -n | uniq -d); do
  of_size=$(printf '%s\n' "${runs[@]}" | awk -v n="$lines" '$1 == n')
  awk -v n="$lines" -v count="$(wc -l <<<"$of_size")" -v p="$(awk '{ print $2 }' <<<"$of_size" | median)" \
    -v c="$(awk '{ print $3 }' <<<"$of_size" | median)" -v r="$(awk '{ print $2 / $3 }' <<<"$of_size" | median)" \
    -v f="$(awk '{ print $4 }' <<<"$of_size" | median)" -v rf="$(awk '{ print $2 / $4 }' <<<"$of_size" | median)" \
    'BEGIN { printf "%d lines, %d runs: median program %.0f lines/s, curl %.0f, Winsock floor %.0f; median program/curl %.2f, program/floor %.2f\n",
               n, count, p, c, f, r, rf }'
done
