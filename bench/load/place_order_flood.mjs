// One place_order call against an order service that accepts the order and then floods events
// of it, for each server binary named on the command line, one after the other in one run.
//
// Usage: node place_order_flood.mjs <label>=<binary> [<label>=<binary> ...]
//
// Floods (FLOODS, comma-separated, default "4mib,small,other"):
//   4mib   "placed" events of 4 MiB each (EVENT_BYTES), sent as fast as the socket takes them
//   small  "trade" events of about 120 bytes, sent as fast as the socket takes them
//   other  "trade" events of another order, 2 MiB less 200 bytes each (just under the largest
//          message the server reads), sent as fast as the socket takes them
// Each flood goes on until the server closes the connection (or FLOOD_SECONDS, default 60).
//
// For each binary and flood it starts the server in local mode on stdio with the tests' wallet
// key, makes one place_order call and prints one line: the call's time (request written to
// answer line read), the answer line's size, the server's peak RSS (VmHWM of /proc/<pid>/status,
// read right after the answer), whether the answer is an error, and the events it kept.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { sleep, startFakeOrderService } from '../../tests/integration/lib/fake_order_service.mjs';
import { TEST_KEY } from '../../tests/integration/lib/typed_data.mjs';
import { binariesFromArgs } from './binaries.mjs';

const binaries = binariesFromArgs('node place_order_flood.mjs <label>=<binary> ...');
const floods = (process.env.FLOODS || '4mib,small,other').split(',');
const eventBytes = Number(process.env.EVENT_BYTES || 4 << 20);
const floodSeconds = Number(process.env.FLOOD_SECONDS || 60);
const ORDER_ID = '0x' + 'fe'.repeat(32);
const order = {
  market: '0xabababababababababababababababab0123456789abcdef0123456789abcdef',
  outcome: 'up', side: 'buy', shares: 10, price: 0.1,
};

function eventText(kind, n) {
  if (kind === 'other') {
    return JSON.stringify({ orderId: '0x' + 'ba'.repeat(32), type: 'trade', padding: 'o'.repeat((2 << 20) - 200) });
  }
  if (kind === '4mib') {
    const head = `{"orderId":"${ORDER_ID}","type":"placed","n":${n},"padding":"`;
    return head + 'x'.repeat(Math.max(0, eventBytes - head.length - 2)) + '"}';
  }
  return JSON.stringify({ orderId: ORDER_ID, type: 'trade', n, price: '0.1', size: '1000000', side: 'buy' });
}

// Logs in, accepts the order, then sends events of it while the socket keeps up (at most 64 MiB
// queued), until the connection ends. Counts what was sent.
const floodScript = (kind, sent) => async (conn) => {
  await conn.login();
  const submit = await conn.expect('submit_order');
  conn.send({ type: 'accepted', requestId: submit.json.requestId, orderId: ORDER_ID });
  const big = kind === 'small' ? null : Buffer.from(eventText(kind, 0));
  const until = Date.now() + floodSeconds * 1000;
  while (!conn.ended && Date.now() < until) {
    if (conn.ws.bufferedAmount > 64 << 20) {
      await sleep(1);
      continue;
    }
    conn.ws.send(big ?? eventText(kind, sent.events), { binary: false });
    sent.events += 1;
    if (!big && sent.events % 256 === 0) await new Promise(setImmediate);
  }
};

// Reads answer lines without holding a whole huge line: its size, head and tail.
function lineReader(stream) {
  const waiting = [];
  let size = 0;
  let head = '';
  let tail = Buffer.alloc(0);
  stream.on('data', (chunk) => {
    let from = 0;
    for (;;) {
      const nl = chunk.indexOf(10, from);
      const piece = chunk.subarray(from, nl < 0 ? chunk.length : nl);
      size += piece.length;
      if (head.length < 4096) head += piece.subarray(0, 4096).toString('utf8');
      tail = Buffer.concat([tail, piece.subarray(Math.max(0, piece.length - 4096))]);
      if (tail.length > 4096) tail = tail.subarray(tail.length - 4096);
      if (nl < 0) return;
      waiting.shift()?.({ size, head, tail: tail.toString('utf8') });
      size = 0;
      head = '';
      tail = Buffer.alloc(0);
      from = nl + 1;
    }
  });
  return () => new Promise((resolve) => waiting.push(resolve));
}

const statusKiB = (pid, field) => {
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
};

async function run(binary, kind) {
  const sent = { events: 0 };
  const service = await startFakeOrderService({ script: floodScript(kind, sent) });
  const env = { PATH: process.env.PATH, ZOLVA_PRIVATE_KEY: TEST_KEY, ZOLVA_CLOB_URL: service.url };
  const child = spawn(binary.path, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdin.on('error', () => {});
  const nextLine = lineReader(child.stdout);
  const send = (id, method, params) => child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
  try {
    send(1, 'initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
    await nextLine();
    child.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
    const started = process.hrtime.bigint();
    send(2, 'tools/call', { name: 'place_order', arguments: order });
    const answer = await nextLine();
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const peakKiB = statusKiB(child.pid, 'VmHWM');
    const isError = /"isError":true/.test(answer.tail);
    // The kept events are counted from the answer's text when it is small enough to read whole.
    const ended = /gathering_ended\\":\s*\\"([^\\]*)/.exec(answer.tail)?.[1] ?? '-';
    return { seconds, size: answer.size, peakKiB, isError, sent: sent.events, ended, head: answer.head };
  } finally {
    child.stdin.end();
    await new Promise((resolve) => child.on('close', resolve));
    await service.close();
  }
}

const mib = (bytes) => (bytes / (1 << 20)).toFixed(1);
const kib = (bytes) => (bytes / 1024).toFixed(1);
console.log(`flood       binary      call s  answer KiB  peak RSS MiB  isError  events sent  gathering_ended`);
for (const kind of floods) {
  for (const binary of binaries) {
    const r = await run(binary, kind);
    console.log(`${kind.padEnd(10)}  ${binary.label.padEnd(10)}  ${r.seconds.toFixed(2).padStart(6)}  `
      + `${kib(r.size).padStart(10)}  ${mib(r.peakKiB * 1024).padStart(12)}  ${String(r.isError).padEnd(7)}  `
      + `${String(r.sent).padStart(11)}  ${r.ended}`);
    if (r.isError) console.log(`            ${binary.label} answered: ${r.head.slice(0, 300)}`);
  }
}
