#!/usr/bin/env bash
# The peak memory and time of a tool answer whose indented text would be far larger than its
# upstream body, for builds side by side in one run. The target: the answer is refused ("the
# answer is larger than 32 MiB") and the peak memory stays near what reading the body costs
# (tens of MiB), for one call and for four at once. See bench/load/answer_size.mjs.
#
#   bench/answer_size.sh [label=binary ...]
#
# e.g. bench/answer_size.sh base=<binary of another commit> this=build/zolva-mcp.
# Default: this=build/zolva-mcp (or ZOLVA_MCP_BIN). A measurement, not a test: it exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$#" -eq 0 ] && set -- "this=${ZOLVA_MCP_BIN:-build/zolva-mcp}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exec node bench/load/answer_size.mjs "$@"
