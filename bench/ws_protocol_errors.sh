#!/usr/bin/env bash
# How long a tool call waits after the order service breaks the WebSocket protocol and then keeps
# TCP open, in each phase of a call, for builds side by side in one run. The target: the call
# ends within a second with "exchange connection lost: …" (an accepted order: with
# "gathering_ended"), not at the phase's deadline. See bench/load/ws_protocol_errors.mjs.
#
#   bench/ws_protocol_errors.sh [label=binary ...]
#
# e.g. bench/ws_protocol_errors.sh base=<binary of another commit> this=build/zolva-mcp.
# Default: this=build/zolva-mcp (or ZOLVA_MCP_BIN). Needs `npm ci` in tests/. A measurement, not
# a test: it exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d tests/node_modules/ws ] || { echo "error: run npm ci in tests/ first" >&2; exit 1; }
[ "$#" -eq 0 ] && set -- "this=${ZOLVA_MCP_BIN:-build/zolva-mcp}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exec node bench/load/ws_protocol_errors.mjs "$@"
