#!/usr/bin/env bash
# Instructions per get_order_book call, counted by callgrind: a figure that, unlike requests per
# second, does not move with whatever else the machine is doing.
#
# 1. Starts the fake order service (bench/load/fake_order_service.mjs) on 127.0.0.1.
# 2. Starts the hosted server under `valgrind --tool=callgrind` against it.
# 3. Warms it up with wrk, dumps the counters, drives tools/call get_order_book for DURATION,
#    and dumps again: the second dump holds only the measured calls.
# Prints user-space instructions per call in total and for the main parts of a call. Kernel work
# (the system calls of the three HTTP exchanges) is not counted; `strace -c -f -p <pid>` during
# bench/order_book_load.sh shows how many there are.
#
# Settings (environment): ZOLVA_MCP_BIN (default build/zolva-mcp), DURATION (10s),
# CONNECTIONS (64), KEEP (keep the callgrind files in this directory instead of deleting them).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/processes.sh
source bench/lib/callgrind_counts.sh

binary=${ZOLVA_MCP_BIN:-build/zolva-mcp}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
for tool in wrk node valgrind callgrind_annotate callgrind_control; do
  command -v "$tool" >/dev/null || { echo "error: $tool is not installed" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "error: no server binary at $binary (build first)" >&2; exit 1; }

market=0xabababababababababababababababab0123456789abcdef0123456789abcdef
work=$(mktemp -d)
fake_pid=
server_pid=
cleanup() {
  stop_processes "$server_pid" "$fake_pid"
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp "$work"/callgrind.* "$KEEP"/ 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_order_service_fake "$work" || exit 1

server_port=$(free_loopback_port)
ZOLVA_HTTP_ADDR="127.0.0.1:$server_port" ZOLVA_CLOB_URL="$fake_url" ZOLVA_API_URL="$fake_url" \
  ZOLVA_RPC_URL="http://127.0.0.1:9" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.%p" \
  "$binary" 2>"$work/server.err" &
server_pid=$!
wait_for_text "$work/server.err" "127.0.0.1:$server_port" 30 "$server_pid" ||
  { echo "error: the server did not start under valgrind" >&2; exit 1; }
mcp_url="http://127.0.0.1:$server_port/mcp"

BENCH_MARKET=$market wrk -t2 -c16 -d3s --timeout 60s -s bench/load/mcp_order_book.lua "$mcp_url" >/dev/null
callgrind_control -d "$server_pid" >/dev/null 2>&1
BENCH_MARKET=$market wrk -t2 -c"$connections" -d"$duration" --timeout 60s -s bench/load/mcp_order_book.lua "$mcp_url" \
  >"$work/wrk.txt"
callgrind_control -d "$server_pid" >/dev/null 2>&1

calls=$(awk '/requests in/ {print $1}' "$work/wrk.txt")
errors=$(awk '/Non-2xx|Socket errors/' "$work/wrk.txt")
[ -n "$errors" ] && echo "warning: $errors" >&2
dump=$(ls "$work"/callgrind.*.2)
read_callgrind_dump "$dump" "$work" "$calls"

echo "== $calls calls measured ($connections connections, $duration, under callgrind)"
printf '%-52s %9.0f\n' "all user-space instructions per call" "$((total / calls))"
print_per_call "  inside curl_multi_socket_action (2 requests)" 'curl_multi_socket_action'
print_per_call "  reading JSON (request, book and prices)" 'zolva::parse_json'
print_per_call "  building the answer (levels converted)" 'zolva::tools::order_book_answer'
print_per_call "  writing the indented answer" 'zolva::to_pretty_json'
