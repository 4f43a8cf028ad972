#!/usr/bin/env bash
# get_wallet against anvil, side by side with the same five JSON-RPC requests sent directly
# over one kept-alive connection (bench/load/get_wallet_driver.mjs says how it is measured).
# Target: the tool call's median at most 1.5 times the direct requests' median. Prints the
# figures and whether the target was met; exits 0 either way unless BENCH_STRICT=1.
# Needs the test peers installed (scripts/setup) for anvil, solc and ethers.
set -euo pipefail
cd "$(dirname "$0")/.."
export ZOLVA_MCP_BIN=${ZOLVA_MCP_BIN:-$PWD/build/zolva-mcp}
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
NODE_PATH="$PWD/tests/node_modules" node bench/load/get_wallet_driver.mjs
