#!/usr/bin/env bash
# Load test of the hosted server: stateless tools/list POSTs to /mcp over keep-alive connections.
# The server runs pinned to CPUs 0,1 (so its runtime has two worker threads); wrk runs pinned to
# other CPUs. Prints requests/s and latency percentiles and compares them with the targets
# (>= 50,000 requests/s, p99 < 5 ms).
#
# Settings (environment): ZOLVA_MCP_BIN (default build/zolva-mcp, a Release build),
# BENCH_SECONDS (10), BENCH_CONNECTIONS (64), WRK_THREADS (4), BENCH_SERVER_CPUS (0,1) and
# BENCH_WRK_CPUS (the next WRK_THREADS CPUs) as taskset lists, BENCH_STRICT=1 to exit 1 on a miss.
# Nothing else should run on those CPUs meanwhile: the figures are only as good as the machine's quiet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/processes.sh"
bin=${ZOLVA_MCP_BIN:-$root/build/zolva-mcp}
seconds=${BENCH_SECONDS:-10}
connections=${BENCH_CONNECTIONS:-64}
wrk_threads=${WRK_THREADS:-4}
target_rps=50000
target_p99_us=5000

[ -x "$bin" ] || { echo "no server binary at $bin (build with scripts/build)" >&2; exit 2; }
if ! command -v wrk >/dev/null; then
  echo "wrk is missing; installing it" >&2
  apt-get install -y wrk >/dev/null
fi

cpus=$(nproc)
server_cpus=${BENCH_SERVER_CPUS:-0,1}
if [ -n "${BENCH_WRK_CPUS:-}" ]; then
  wrk_pin=(taskset -c "$BENCH_WRK_CPUS")
elif [ "$cpus" -ge $((2 + wrk_threads)) ]; then
  wrk_pin=(taskset -c "2-$((1 + wrk_threads))")
elif [ "$cpus" -ge 4 ]; then
  wrk_threads=$((cpus - 2))
  wrk_pin=(taskset -c "2-$((cpus - 1))")
else
  echo "warning: only $cpus CPUs; wrk shares the server's CPUs, figures are not comparable" >&2
  server_cpus=0-$((cpus - 1))
  wrk_threads=2
  wrk_pin=()
fi

port=$(free_loopback_port)
work=$(mktemp -d)
server_pid=
cleanup() {
  stop_processes "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# A clean environment: the outside services point at a closed local port (tools/list needs none).
taskset -c "$server_cpus" env -i PATH="$PATH" ZOLVA_HTTP_ADDR="127.0.0.1:$port" \
  ZOLVA_API_URL=http://127.0.0.1:9 ZOLVA_CLOB_URL=http://127.0.0.1:9 "$bin" 2>"$work/stderr" &
server_pid=$!
wait_for_text "$work/stderr" serving 5 "$server_pid" ||
  { cat "$work/stderr" >&2; echo "server did not start" >&2; exit 1; }

url="http://127.0.0.1:$port/mcp"
body='{"jsonrpc":"2.0","id":1,"method":"tools/list"}'
check=$(curl -s -o "$work/answer" -w '%{http_code}' -X POST "$url" -H 'Content-Type: application/json' \
  -H 'Accept: application/json, text/event-stream' -d "$body")
[ "$check" = 200 ] && grep -q '"name":"top_traders"' "$work/answer" || {
  echo "tools/list check failed: HTTP $check $(head -c 300 "$work/answer")" >&2; exit 1; }

echo "server: $bin on CPUs $server_cpus, $(awk '/^Threads/{print $2}' /proc/$server_pid/status) threads," \
  "answer $(wc -c <"$work/answer") bytes"
echo "wrk: $wrk_threads threads, $connections connections, ${seconds}s, CPUs ${wrk_pin[*]:-unpinned}"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Warm-up, then the measured run.
"${wrk_pin[@]}" wrk -t"$wrk_threads" -c"$connections" -d2s -s "$root/bench/tools_list.lua" "$url" >/dev/null
ticks_before=$(process_cpu_ticks "$server_pid")
"${wrk_pin[@]}" wrk -t"$wrk_threads" -c"$connections" -d"${seconds}s" --latency \
  -s "$root/bench/tools_list.lua" "$url" | tee "$work/wrk.txt"

result=$(grep '^RESULT' "$work/wrk.txt")
rps=$(sed -E 's/.* rps=([0-9]+).*/\1/' <<<"$result")
p99=$(sed -E 's/.* p99_us=([0-9]+).*/\1/' <<<"$result")
errors=$(sed -E 's/.* errors=([0-9]+).*/\1/' <<<"$result")
requests=$(sed -E 's/.*requests=([0-9]+).*/\1/' <<<"$result")
ticks=$(( $(process_cpu_ticks "$server_pid") - ticks_before ))
# CPU time per request tells what two dedicated CPUs could serve, whatever else the machine runs.
awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" -v n="$requests" 'BEGIN {
  us = t / hz * 1e6 / n
  printf "server CPU: %.1f us per request (user+system), ceiling on 2 CPUs: %.0f requests/s\n", us, 2e6 / us }'
echo "server RSS after load: $(awk '/^VmRSS/{print $2, $3}' /proc/$server_pid/status)"

verdict=met
[ "$rps" -ge "$target_rps" ] || verdict=missed
[ "$p99" -lt "$target_p99_us" ] || verdict=missed
[ "$errors" -eq 0 ] || verdict=missed
printf 'hosted tools/list: %s requests/s, p99 %s ms, %s errors (target >= %s requests/s, p99 < %s ms): %s\n' \
  "$rps" "$(awk -v u="$p99" 'BEGIN{printf "%.2f", u/1000}')" "$errors" "$target_rps" "$((target_p99_us / 1000))" "$verdict"
[ "$verdict" = met ] || [ "${BENCH_STRICT:-0}" != 1 ]
