// A burst of concurrent get_order_book calls over stdio against an order service that answers
// every request after a delay, for each binary named on the command line, one after the other:
// prints the sockets the server held at peak (sampled from /proc/<pid>/fd), the connections the
// fake saw at once, the calls that failed (with the first error text), and the time the burst
// took.
// Usage: node bench/load/upstream_burst.mjs label=binary [label=binary...]
// Settings: BURSTS ("calls@open-files-limit,...", "-" for the limit the script runs under;
// default "1000@256,10000@-"), DELAY_MS (default 50).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { binariesFromArgs } from './binaries.mjs';
import { answersByLine } from './stdio_answers.mjs';

const MARKET = '0xabababababababababababababababab0123456789abcdef0123456789abcdef';
const delayMs = Number(process.env.DELAY_MS ?? 50);
const bursts = (process.env.BURSTS ?? '1000@256,10000@-').split(',').map((row) => {
  const [calls, limit] = row.split('@');
  return { calls: Number(calls), limit: limit === '-' ? null : Number(limit) };
});
const binaries = binariesFromArgs('upstream_burst.mjs label=binary [label=binary...]');

// The delayed order service, counting the connections open to it.
const fake = { open: 0, peak: 0 };
const server = http.createServer((req, res) => {
  const body = req.url.startsWith('/v1/book') ? '{"asks":[],"bids":[]}' : '{"mid":"0.5"}';
  setTimeout(() => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(body);
  }, delayMs);
});
server.maxConnections = 100000;
server.on('connection', (socket) => {
  fake.open += 1;
  fake.peak = Math.max(fake.peak, fake.open);
  socket.on('close', () => { fake.open -= 1; });
});
await new Promise((resolve) => server.listen({ port: 0, host: '127.0.0.1', backlog: 65535 }, resolve));
const clobUrl = `http://127.0.0.1:${server.address().port}`;

function sockets(pid) {
  let count = 0;
  try {
    for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
      try {
        if (fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:')) count += 1;
      } catch { /* closed meanwhile */ }
    }
  } catch { /* the process has ended */ }
  return count;
}

async function burst(binary, { calls, limit }) {
  const script = `${limit === null ? '' : `ulimit -n ${limit} && `}exec "$0"`;
  const env = { ...process.env, ZOLVA_CLOB_URL: clobUrl, ZOLVA_API_URL: 'http://127.0.0.1:9' };
  for (const k of Object.keys(env)) if (/^(http|https|all|no)_proxy$/i.test(k)) delete env[k];
  delete env.ZOLVA_PRIVATE_KEY;
  const child = spawn('/bin/sh', ['-c', script, binary], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = answersByLine(child.stdout);
  const request = (id, method, params) => new Promise((resolve) => {
    waiting.set(id, resolve);
    child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id, method, params })}\n`);
  });
  await request(0, 'initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
  child.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');

  fake.peak = fake.open;
  let peakSockets = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peakSockets = Math.max(peakSockets, sockets(child.pid));
      await new Promise((resolve) => { setTimeout(resolve, 5); });
    }
  })();
  const started = process.hrtime.bigint();
  const answers = await Promise.all(Array.from({ length: calls }, (_, i) => request(i + 1, 'tools/call',
    { name: 'get_order_book', arguments: { market: MARKET, outcome: 'up' } })));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  sampling = false;
  await sampler;
  const failed = answers.filter((a) => a.error || a.result.isError);
  const firstError = failed.length === 0 ? '' : (failed[0].error?.message ?? failed[0].result.content[0].text);
  child.stdin.end();
  await new Promise((resolve) => { child.once('exit', resolve); });
  return { peakSockets, fakePeak: fake.peak, failed: failed.length, seconds, firstError };
}

console.log(`fake order service answers after ${delayMs} ms; sockets at peak counts every socket of the server (stdio is pipes)`);
console.log('binary\tcalls\tlimit\tsockets at peak\tconnections at the fake\tfailed\tseconds\tfirst error');
for (const row of bursts) {
  for (const binary of binaries) {
    const r = await burst(binary.path, row);
    console.log([binary.label, row.calls, row.limit ?? 'script', r.peakSockets, r.fakePeak, r.failed,
      r.seconds.toFixed(2), r.firstError].join('\t'));
  }
}
server.closeAllConnections();
server.close();
