// What one list_markets answer costs when the data API sends a small body that indents into a
// very large text: 0.95 MiB of JSON nested 255 deep (499,255 values, inside the 8 MiB and
// 500,000-value bounds of a response). For each binary: the answer's length and head, the time,
// and the process's peak memory (VmHWM) for one call, and for four calls at once on a fresh
// process.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { serverEnv, startFakeService } from '../../tests/integration/lib/harness.mjs';
import { binariesFromArgs } from './binaries.mjs';

const binaries = binariesFromArgs('node answer_size.mjs <label>=<binary> ...');
const depth = 255;
const body = '['.repeat(depth) + Array(499000).fill('0').join(',') + ']'.repeat(depth);
const peakMiB = (pid) => Number(/^VmHWM:\s+(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

// The server's answers are counted as bytes on the pipe, not kept: the largest of them are
// beyond what one string may hold here.
async function measure(binary, calls) {
  const api = await startFakeService(() => ({ body, headers: { 'content-type': 'application/json' } }));
  const child = spawn(binary, [], { env: serverEnv({ ZOLVA_API_URL: api.url }), stdio: ['pipe', 'pipe', 'ignore'] });
  const send = (message) => child.stdin.write(`${JSON.stringify(message)}\n`);
  let lines = 0;
  let bytes = 0;  // the initialize answer included
  let head = '';
  let answered;
  const allAnswered = new Promise((resolve) => { answered = resolve; });
  child.stdout.on('data', (d) => {
    for (let at = d.indexOf(10); at >= 0; at = d.indexOf(10, at + 1)) lines += 1;
    bytes += d.length;
    if (lines >= 1 && head.length < 120) head += d.toString('utf8');
    if (lines === calls + 1) answered();
  });
  try {
    send({ jsonrpc: '2.0', id: 0, method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } });
    send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    const from = Date.now();
    for (let id = 1; id <= calls; id += 1) {
      send({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'list_markets', arguments: {} } });
    }
    await allAnswered;
    const refused = head.includes('the answer is larger than 32 MiB');
    return { ms: Date.now() - from, peak: peakMiB(child.pid), bytes, refused };
  } finally {
    child.kill();
    await api.close();
  }
}

console.log(`body: ${(body.length / 1048576).toFixed(2)} MiB nested ${depth} deep`);
for (const calls of [1, 4]) {
  for (const { label, path } of binaries) {
    const m = await measure(path, calls);
    console.log(`${label}: ${calls} call(s) at once: ${m.ms} ms, peak ${m.peak.toFixed(1)} MiB, `
      + `${m.bytes} bytes on standard output${m.refused ? ', refused as larger than 32 MiB' : ''}`);
  }
}
