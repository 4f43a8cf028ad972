#!/usr/bin/env bash
# Start-up time of local mode as an MCP client sees it: from spawning the server to reading its
# answer line to initialize. A small node driver spawns the binary BENCH_RUNS times (default 50)
# with a clean environment, writes the initialize request at once, waits for the answer line,
# then closes standard input and waits for the exit. The same driver timing `cat` (which echoes
# the request line back) gives the cost of spawning from node itself, as a baseline.
# Prints min, median, p90 and max; the target is a median of at most 15 ms.
#
# Settings (environment): ZOLVA_MCP_BIN (default build/zolva-mcp), BENCH_RUNS (50),
# BENCH_STRICT=1 to exit 1 on a miss.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${ZOLVA_MCP_BIN:-$root/build/zolva-mcp}
[ -x "$bin" ] || { echo "no server binary at $bin (build with scripts/build)" >&2; exit 2; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

BENCH_BIN=$bin BENCH_RUNS=${BENCH_RUNS:-50} node --input-type=module - <<'EOF'
import { spawn } from 'node:child_process';

const runs = Number(process.env.BENCH_RUNS);
const request = JSON.stringify({
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } },
}) + '\n';
// The server's environment: no ZOLVA_ or proxy settings of the caller.
const env = Object.fromEntries(Object.entries(process.env)
  .filter(([k]) => !k.startsWith('ZOLVA_') && !k.startsWith('BENCH_') && !/^(http|https|all|no)_proxy$/i.test(k)));

// One spawn; resolves with the milliseconds from spawn to the first complete stdout line.
function once(command) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(command, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    let elapsed;
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      out += d;
      if (elapsed === undefined && out.includes('\n')) {
        elapsed = Number(process.hrtime.bigint() - started) / 1e6;
        child.stdin.end();
      }
    });
    child.on('error', reject);
    child.on('close', (code) => {
      if (elapsed === undefined) reject(new Error(`${command} answered nothing (exit ${code})`));
      else if (!out.startsWith('{"jsonrpc":"2.0","id":1,')) reject(new Error(`unexpected answer: ${out.slice(0, 200)}`));
      else if (code !== 0) reject(new Error(`${command} exited with ${code}`));
      else resolve(elapsed);
    });
    child.stdin.write(request);
  });
}

async function measure(command) {
  await once(command);  // warm the page cache
  const times = [];
  for (let i = 0; i < runs; i++) times.push(await once(command));
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  const median = times.length % 2 ? times[(times.length - 1) / 2]
    : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
  return { min: times[0], median, p90: at(0.9), max: times[times.length - 1] };
}

const f = (ms) => ms.toFixed(2);
const baseline = await measure('cat');
const server = await measure(process.env.BENCH_BIN);
console.log(`spawn baseline (cat): min ${f(baseline.min)} ms, median ${f(baseline.median)} ms, p90 ${f(baseline.p90)} ms, max ${f(baseline.max)} ms`);
console.log(`zolva-mcp initialize: min ${f(server.min)} ms, median ${f(server.median)} ms, p90 ${f(server.p90)} ms, max ${f(server.max)} ms (${runs} runs)`);
const verdict = server.median <= 15 ? 'met' : 'missed';
console.log(`stdio start-up: median ${f(server.median)} ms, ${f(server.median - baseline.median)} ms above the spawn baseline (target <= 15 ms): ${verdict}`);
if (verdict !== 'met' && process.env.BENCH_STRICT === '1') process.exitCode = 1;
EOF
