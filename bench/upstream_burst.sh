#!/usr/bin/env bash
# Upstream connections under a burst: the same bursts of concurrent get_order_book calls over
# stdio, one binary after the other, against a local order service that answers every request
# after 50 ms (DELAY_MS): 1,000 calls under an open-files limit of 256, and 10,000 under the
# script's own limit (the hard limit). For each binary and burst prints the sockets the server
# held at peak, the connections the fake saw at once, the calls that failed (and the first error
# text) and the time the burst took.
#
#   bench/upstream_burst.sh [label=binary ...]
#
# e.g. bench/upstream_burst.sh base=../main/build/zolva-mcp this=build/zolva-mcp compares a build
# of another commit with this one in one run. Default: this=build/zolva-mcp (or ZOLVA_MCP_BIN).
# BURSTS="calls@limit,..." replaces the bursts ("-" for the script's limit). A measurement, not a
# test: it prints figures and exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
ulimit -n "$(ulimit -Hn)"  # the fake holds thousands of sockets
[ "$#" -eq 0 ] && set -- "this=${ZOLVA_MCP_BIN:-build/zolva-mcp}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exec node bench/load/upstream_burst.mjs "$@"
