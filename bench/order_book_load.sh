#!/usr/bin/env bash
# Load run of get_order_book on the hosted server, against a fast local fake of the order service.
#
# 1. Starts the fake order service (bench/load/fake_order_service.mjs) on 127.0.0.1.
# 2. Drives it directly with wrk, alternating the two requests that one get_order_book call
#    makes (book, prices): the ceiling that the fake sets.
# 3. Starts the hosted server on 127.0.0.1 pinned to two CPUs (so its runtime has two worker
#    threads) and drives POST /mcp tools/call get_order_book with wrk.
# Prints requests per second and latency for both. Everything stays on the loopback interface and
# each wrk run ends after DURATION.
#
# Settings (environment): ZOLVA_MCP_BIN (default build/zolva-mcp), DURATION (10s),
# CONNECTIONS (64), WRK_THREADS (4), SERVER_CPUS (0,1), FAKE_CPUS (2,3), WRK_CPUS (4-7),
# FAKE_WORKERS (2). On a machine with fewer CPUs the sets overlap and the numbers say less.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/processes.sh

binary=${ZOLVA_MCP_BIN:-build/zolva-mcp}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
wrk_threads=${WRK_THREADS:-4}
cpus=$(nproc)
if [ "$cpus" -ge 8 ]; then
  default_server=0,1 default_fake=2,3 default_wrk=4-7
elif [ "$cpus" -ge 4 ]; then
  default_server=0,1 default_fake=2 default_wrk=3
else
  default_server=0,1 default_fake=0-$((cpus - 1)) default_wrk=0-$((cpus - 1))
  echo "note: only $cpus CPUs; server, fake and wrk share them" >&2
fi
server_cpus=${SERVER_CPUS:-$default_server}
fake_cpus=${FAKE_CPUS:-$default_fake}
wrk_cpus=${WRK_CPUS:-$default_wrk}

for tool in wrk node taskset curl; do
  command -v "$tool" >/dev/null || { echo "error: $tool is not installed" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "error: no server binary at $binary (build first)" >&2; exit 1; }

# A market id and the asset id of its up token (Keccak-256 of the id followed by byte 0).
market=0xabababababababababababababababab0123456789abcdef0123456789abcdef
asset_id=0x91e376654c9db9a1538e23b4f92cf8606b47ddc2745f3beb15efadd822ee78d6

work=$(mktemp -d)
fake_pid=
server_pid=
cleanup() {
  stop_processes "$server_pid" "$fake_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_order_service_fake "$work" taskset -c "$fake_cpus" || exit 1

server_port=$(free_loopback_port)
ZOLVA_HTTP_ADDR="127.0.0.1:$server_port" ZOLVA_CLOB_URL="$fake_url" ZOLVA_API_URL="$fake_url" \
  ZOLVA_RPC_URL="http://127.0.0.1:9" taskset -c "$server_cpus" "$binary" 2>"$work/server.err" &
server_pid=$!
wait_for_text "$work/server.err" . 10 "$server_pid" || { echo "error: the server did not start" >&2; exit 1; }
mcp_url="http://127.0.0.1:$server_port/mcp"

# One call first: the answer must be the order book, not an error.
body='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_order_book","arguments":{"market":"'$market'","outcome":"up"}}}'
sample=$(curl -sS --max-time 10 -H 'Content-Type: application/json' \
  -H 'Accept: application/json, text/event-stream' --data "$body" "$mcp_url")
case $sample in
  *'"isError":false'*) ;;
  *) echo "error: get_order_book did not answer: $sample" >&2; exit 1 ;;
esac

summary() {  # label, wrk output file
  local rps p50 p99 errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$2")
  p50=$(awk '$1 == "50%" {print $2}' "$2")
  p99=$(awk '$1 == "99%" {print $2}' "$2")
  errors=$(awk '/Non-2xx|Socket errors/ {sub(/^ +/, ""); printf "%s; ", $0}' "$2")
  printf '%-34s %10s req/s   p50 %-9s p99 %-9s %s\n' "$1" "$rps" "$p50" "$p99" "${errors:-no errors}"
}

echo "== load average at start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on these CPUs moves every figure)"
echo "== order service fake alone ($fake_url, CPUs $fake_cpus), $connections connections, $duration"
BENCH_ASSET_ID=$asset_id taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c"$connections" -d"$duration" \
  --latency -s bench/load/order_service_direct.lua "$fake_url" | tee "$work/direct.txt"


echo "== get_order_book through the hosted server (CPUs $server_cpus), $connections connections, $duration"
ticks_before=$(process_cpu_ticks "$server_pid")
started=$(date +%s.%N)
BENCH_MARKET=$market taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c"$connections" -d"$duration" \
  --latency -s bench/load/mcp_order_book.lua "$mcp_url" | tee "$work/mcp.txt"
ticks_after=$(process_cpu_ticks "$server_pid")
ended=$(date +%s.%N)

echo "== summary (each tool call makes two order-service requests)"
summary "fake order service, direct" "$work/direct.txt"
summary "tools/call get_order_book" "$work/mcp.txt"
calls=$(awk '/requests in/ {print $1}' "$work/mcp.txt")
awk -v ticks=$((ticks_after - ticks_before)) -v hz="$(getconf CLK_TCK)" -v started="$started" -v ended="$ended" \
  -v calls="$calls" 'BEGIN { cpu = ticks / hz; secs = ended - started;
    printf "server CPU: %.2f cores busy on average, %.0f us of CPU per tool call\n", cpu / secs, cpu / calls * 1e6 }'
