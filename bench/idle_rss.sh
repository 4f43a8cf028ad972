#!/usr/bin/env bash
# Resident memory of an idle server, read from /proc/<pid>/status (VmRSS, with VmHWM, the peak,
# and the thread count): local mode after the initialize answer, hosted mode after start-up and
# again after one tools/list request. Each figure is taken after BENCH_IDLE_SECONDS (default 1)
# of quiet. The target is a VmRSS of at most 15 MiB.
#
# Settings (environment): ZOLVA_MCP_BIN (default build/zolva-mcp), BENCH_IDLE_SECONDS (1),
# BENCH_STRICT=1 to exit 1 on a miss.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/processes.sh"
bin=${ZOLVA_MCP_BIN:-$root/build/zolva-mcp}
idle=${BENCH_IDLE_SECONDS:-1}
target_kib=$((15 * 1024))
[ -x "$bin" ] || { echo "no server binary at $bin (build with scripts/build)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  stop_processes "${pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT

status_field() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }
verdict=met
report() {  # label pid
  local rss hwm threads
  rss=$(status_field "$2" VmRSS)
  hwm=$(status_field "$2" VmHWM)
  threads=$(status_field "$2" Threads)
  local mark=ok
  [ "$rss" -le "$target_kib" ] || { mark=over; verdict=missed; }
  printf '%-34s VmRSS %6d KiB (%5.1f MiB), VmHWM %6d KiB, %2d threads: %s\n' \
    "$1" "$rss" "$(awk -v k="$rss" 'BEGIN{print k/1024}')" "$hwm" "$threads" "$mark"
}

# A clean environment: no wallet key, the outside services at a closed local port.
server_env=(env -i PATH="$PATH" ZOLVA_API_URL=http://127.0.0.1:9 ZOLVA_CLOB_URL=http://127.0.0.1:9)
echo "CPUs available: $(nproc) (the runtime starts one worker per CPU)"

# Local mode: standard input is a FIFO held open by this script.
mkfifo "$work/in"
"${server_env[@]}" "$bin" <"$work/in" >"$work/out" 2>"$work/err" &
local_pid=$!
pids+=("$local_pid")
exec 3>"$work/in"
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' >&3
printf '%s\n' '{"jsonrpc":"2.0","method":"notifications/initialized"}' >&3
wait_for_text "$work/out" '"serverInfo"' 5 "$local_pid" || { echo "no initialize answer: $(cat "$work/err")" >&2; exit 1; }
sleep "$idle"
report "local, after initialize" "$local_pid"
printf '%s\n' '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' >&3
for _ in $(seq 100); do [ "$(wc -l <"$work/out")" -ge 2 ] && break; sleep 0.05; done
sleep "$idle"
report "local, after tools/list" "$local_pid"
exec 3>&-
wait "$local_pid" || { echo "local mode exited with $?" >&2; exit 1; }
pids=()

# Hosted mode on a free loopback port.
port=$(free_loopback_port)
"${server_env[@]}" ZOLVA_HTTP_ADDR="127.0.0.1:$port" "$bin" 2>"$work/hosted_err" &
hosted_pid=$!
pids+=("$hosted_pid")
wait_for_text "$work/hosted_err" serving 5 "$hosted_pid" || { echo "hosted mode did not start: $(cat "$work/hosted_err")" >&2; exit 1; }
sleep "$idle"
report "hosted, after start-up" "$hosted_pid"
curl -s -o /dev/null -X POST "http://127.0.0.1:$port/mcp" -H 'Content-Type: application/json' \
  -H 'Accept: application/json, text/event-stream' -d '{"jsonrpc":"2.0","id":1,"method":"tools/list"}'
sleep "$idle"
report "hosted, after one tools/list" "$hosted_pid"

echo "idle RSS (target <= 15 MiB): $verdict"
[ "$verdict" = met ] || [ "${BENCH_STRICT:-0}" != 1 ]
