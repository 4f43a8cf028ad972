#!/usr/bin/env bash
# The hosted server under abuse: reproduces, one row at a time and each against a fresh server,
# a client that opens ~1000 silent connections (soft open-files limit 1024), one that opens more
# than the hard limit (2048), 500 held 4 MiB bodies, 200 clients pipelining without reading,
# framing that could smuggle a request, 4 MiB bodies of [{},{},...] (alone and from 16 clients),
# two hostile upstreams (a gzip bomb, an endless body) and the costliest upstream answers that
# pass the caps. Prints the server's RSS (and peak),
# CPU time, open sockets, the kernel's TCP memory and GET /health latency for each.
#
#   bench/abuse.sh [row,...]     rows: silent-1024 silent-hard held-bodies pipeline framing
#                                      json-body gzip-bomb largest-valid endless
#                                (default: all, about 2 minutes)
#
# ZOLVA_MCP_BIN names the binary (default build/zolva-mcp). The script is a measurement, not a
# test: it prints figures and exits 0. It needs about 3 GB of free memory against a server that
# reads every held body.
set -euo pipefail
cd "$(dirname "$0")/.."
ulimit -n "$(ulimit -Hn)"  # the client side holds thousands of sockets
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exec node bench/load/abuse.mjs "$@"
