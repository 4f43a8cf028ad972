#!/usr/bin/env bash
# Instructions per place_order call, counted by callgrind: the CPU cost of one order round trip
# (connect, challenge login, signed order, answer, events, close) without the exchange's time.
#
# 1. bench/load/place_order_driver.mjs starts the tests' fake order service on 127.0.0.1, which
#    logs in at once, accepts every order and ends the event gathering at once ("canceled").
# 2. It starts the server in local mode on stdio, with the tests' wallet key, under
#    `valgrind --tool=callgrind`.
# 3. It makes WARMUP calls, dumps the counters, makes CALLS calls one after another and dumps
#    again: the second dump holds only the measured calls (start-up and warm-up excluded).
# Prints user-space instructions per call in total and for the main parts of a call. Kernel work
# (connect, the frames, the close) is not counted.
#
# Settings (environment): ZOLVA_MCP_BIN (default build/zolva-mcp), CALLS (20), WARMUP (3),
# KEEP (keep the callgrind files in this directory instead of deleting them).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/callgrind_counts.sh

binary=${ZOLVA_MCP_BIN:-build/zolva-mcp}
for tool in node valgrind callgrind_annotate callgrind_control; do
  command -v "$tool" >/dev/null || { echo "error: $tool is not installed" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "error: no server binary at $binary (build first)" >&2; exit 1; }
[ -d tests/node_modules/ws ] || { echo "error: run npm ci in tests/ first (the fake needs ws and ethers)" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp "$work"/callgrind.* "$KEEP"/ 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

CALLS=${CALLS:-20} WARMUP=${WARMUP:-3} CALLGRIND_DUMP=1 node bench/load/place_order_driver.mjs \
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.%p" "$binary" \
  >"$work/driver.txt" 2>"$work/server.err" ||
  { echo "error: the run failed:" >&2; cat "$work/server.err" "$work/driver.txt" >&2; exit 1; }

dump=$(ls "$work"/callgrind.*.2)
read_callgrind_dump "$dump" "$work" "$(awk '$1 == "calls" {print $2}' "$work/driver.txt")"
seconds=$(awk '$1 == "seconds" {print $2}' "$work/driver.txt")

echo "== $calls place_order calls measured, one at a time ($seconds s under callgrind)"
printf '%-52s %9.0f\n' "all user-space instructions per call" "$((total / calls))"
print_per_call "  signing digests (login and order)" 'zolva::Signer::sign_digest'
print_per_call "  Keccak-256" 'zolva::keccak256('
print_per_call "  drawing the salt" 'zolva::random_bytes32'
print_per_call "  reading JSON (request, frames)" 'zolva::parse_json'
print_per_call "  writing the indented answer" 'zolva::to_pretty_json'
