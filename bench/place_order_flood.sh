#!/usr/bin/env bash
# One place_order call while the order service floods events of the accepted order, for two
# builds side by side in one run: peak RSS, call time and answer size.
#
# bench/load/place_order_flood.mjs starts the tests' fake order service on 127.0.0.1 (needs
# `npm ci` in tests/), which logs in at once, accepts the order and then sends events of it as
# fast as the socket takes them until the server closes the connection:
#   4mib   "placed" events of 4 MiB each
#   small  "trade" events of about 120 bytes
#   other  events of another order just under 2 MiB each (the largest message the server reads)
# For each flood and each binary it starts the server in local mode on stdio with the tests'
# wallet key, makes one place_order call and prints the call's time (request written to answer
# read), the answer line's size, the server's peak RSS (VmHWM from /proc/<pid>/status, read right
# after the answer, start-up included), whether the answer is an error, how many events the fake
# sent, and the answer's "gathering_ended" text.
#
# Targets (this build): the call ends within about 1 s of the 8 s gathering bound, peak RSS under
# 150 MB, an answer under 2 MiB. Exits 0 either way.
#
# Usage: bench/place_order_flood.sh [base-binary]
# Settings (environment): ZOLVA_MCP_BIN (this build, default build/zolva-mcp), BASE_BIN (the build
# to compare with, also the first argument; left out when unset), FLOODS ("4mib,small,other"),
# EVENT_BYTES (4194304), FLOOD_SECONDS (60, the longest a flood goes on).
set -euo pipefail
cd "$(dirname "$0")/.."

binary=${ZOLVA_MCP_BIN:-build/zolva-mcp}
base=${1:-${BASE_BIN:-}}
command -v node >/dev/null || { echo "error: node is not installed" >&2; exit 1; }
[ -x "$binary" ] || { echo "error: no server binary at $binary (build first)" >&2; exit 1; }
[ -z "$base" ] || [ -x "$base" ] || { echo "error: no base binary at $base" >&2; exit 1; }
[ -d tests/node_modules/ws ] || { echo "error: run npm ci in tests/ first (the fake needs ws and ethers)" >&2; exit 1; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
args=()
[ -z "$base" ] || args+=("base=$base")
args+=("this=$binary")
node bench/load/place_order_flood.mjs "${args[@]}"
