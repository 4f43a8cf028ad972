#!/usr/bin/env bash
# The wallet tools against a node that misbehaves (anvil behind the tests' fault proxy), for
# builds side by side in one run: what a block number of 2^64-1 costs and whether the process
# still ends with its input, whether a failing block request turns a mined transaction into an
# error, what a wait asks the node after 100 idle blocks, the peak memory of an 8 MiB node
# answer, what a send that the node took but whose answer broke comes to, and how a receipt wait
# takes one failed receipt request and a node whose receipt requests all fail; a node that says
# "already known" or drops a send and then does not find the transaction by hash, writing calls
# at once with mixed send faults, and a receipt of status 0x2. See
# bench/load/chain_faults.mjs for each measure. Needs `npm ci` in tests/ and anvil.
#
#   bench/chain_faults.sh [label=binary ...]
#
# e.g. bench/chain_faults.sh base=<binary of another commit> this=build/zolva-mcp.
# Default: this=build/zolva-mcp (or ZOLVA_MCP_BIN). A measurement, not a test: it exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d tests/node_modules/ethers ] || { echo "error: run npm ci in tests/ first" >&2; exit 1; }
[ "$#" -eq 0 ] && set -- "this=${ZOLVA_MCP_BIN:-build/zolva-mcp}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exec node bench/load/chain_faults.mjs "$@"
