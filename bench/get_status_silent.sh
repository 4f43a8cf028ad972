#!/usr/bin/env bash
# get_status against a data API that accepts connections and never answers: prints how long the
# call takes for each binary named (label=path), run side by side. Each probe gives up after the
# HTTP client's 20 s time-out, so probes sent at the same time answer after about 20 s in all.
#   bench/get_status_silent.sh base=<binary of another commit> this=build/zolva-mcp
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- "this=${ZOLVA_MCP_BIN:-build/zolva-mcp}"
python3 - "$@" <<'PY'
import json, socket, subprocess, sys, threading, time

silent = socket.socket()
silent.bind(('127.0.0.1', 0))
silent.listen(64)  # connections are accepted by the kernel and never answered
url = 'http://127.0.0.1:%d' % silent.getsockname()[1]

def run(label, binary, results):
    env = {'ZOLVA_API_URL': url, 'ZOLVA_CLOB_URL': url, 'PATH': '/usr/bin:/bin'}
    server = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=env, text=True)
    def send(message):
        server.stdin.write(json.dumps(message) + '\n')
        server.stdin.flush()
    send({'jsonrpc': '2.0', 'id': 1, 'method': 'initialize', 'params': {
        'protocolVersion': '2025-06-18', 'capabilities': {}, 'clientInfo': {'name': 'bench', 'version': '1'}}})
    server.stdout.readline()
    send({'jsonrpc': '2.0', 'method': 'notifications/initialized'})
    started = time.monotonic()
    send({'jsonrpc': '2.0', 'id': 2, 'method': 'tools/call', 'params': {'name': 'get_status', 'arguments': {}}})
    answer = json.loads(server.stdout.readline())
    results[label] = (time.monotonic() - started, answer['result'].get('isError', False))
    server.stdin.close()
    server.wait()

results = {}
threads = [threading.Thread(target=run, args=(*arg.split('=', 1), results)) for arg in sys.argv[1:]]
for t in threads: t.start()
for t in threads: t.join()
print('binary\tget_status s\tisError')
for arg in sys.argv[1:]:
    label = arg.split('=', 1)[0]
    seconds, is_error = results[label]
    print('%s\t%.1f\t%s' % (label, seconds, str(is_error).lower()))
PY
