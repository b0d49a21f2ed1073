# Starts and stops the reference server from a bash script. Source it, then:
#   ruvelta_server_start BINARY DATABASE PORT LOG [CERT KEY]
#       port 0: a free one; with CERT and KEY (PEM files) it serves https; sets ruvelta_server_pid, ruvelta_server_url
#   ruvelta_server_stop                             # safe to call twice, or when the start failed
# The request log goes to LOG. On a failed start the server's own reason is on standard error and the result is 1.

ruvelta_server_pid=
ruvelta_server_url=

ruvelta_server_start() {
  local binary=$1 database=$2 port=$3 log=$4 certificate=${5:-} key=${6:-}
  local first_line=$log.first-line scheme=http tls=()
  if [ -n "$certificate" ]; then
    scheme=https tls=(--tls-cert "$certificate" --tls-key "$key")
  fi
  : >"$first_line"
  "$binary" serve --db "$database" --port "$port" "${tls[@]}" >"$first_line" 2>"$log" &
  ruvelta_server_pid=$!
  local line
  for _ in $(seq 200); do
    # read succeeds only on a whole line, so a half-written address is never taken.
    if read -r line <"$first_line" && [[ $line == "listening on "* ]]; then
      ruvelta_server_url="$scheme://${line#listening on }"
      return 0
    fi
    kill -0 "$ruvelta_server_pid" 2>/dev/null || break
    sleep 0.05
  done
  ruvelta_server_stop
  cat "$log" >&2
  return 1
}

ruvelta_server_stop() {
  [ -n "$ruvelta_server_pid" ] || return 0
  kill -TERM "$ruvelta_server_pid" 2>/dev/null || true
  wait "$ruvelta_server_pid" 2>/dev/null || true
  ruvelta_server_pid=
}
