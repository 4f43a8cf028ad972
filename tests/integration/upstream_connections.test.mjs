// Upstream connections under a burst: calls wait for one of the connections the process may
// hold to a host instead of opening a socket each, so a burst far larger than the open-files
// limit succeeds; and running out of descriptors is reported as such.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { serverBinary, startStdio, toolText } from './lib/harness.mjs';

const MARKET = '0xabababababababababababababababab0123456789abcdef0123456789abcdef';
const MAX_HOST_CONNECTIONS = 64;

// An order service that answers every request after `delayMs`, counting the connections open
// to it and their peak.
let clob;
before(async () => {
  const state = { open: 0, peak: 0, requests: 0, delayMs: 50 };
  const server = http.createServer((req, res) => {
    state.requests += 1;
    const body = req.url.startsWith('/v1/book') ? '{"asks":[],"bids":[]}' : '{"mid":"0.5"}';
    setTimeout(() => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(body);
    }, state.delayMs);
  });
  server.on('connection', (socket) => {
    state.open += 1;
    state.peak = Math.max(state.peak, state.open);
    socket.on('close', () => { state.open -= 1; });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  clob = { state, url: `http://127.0.0.1:${server.address().port}`, server };
});

after(async () => {
  clob.server.closeAllConnections();
  await new Promise((resolve) => clob.server.close(resolve));
});

const bookCall = (s) => s.callTool('get_order_book', { market: MARKET, outcome: 'up' }).then(toolText);

test('1,000 concurrent get_order_book calls under an open-files limit of 256 all succeed', async (t) => {
  clob.state.peak = 0;
  clob.state.requests = 0;
  const s = startStdio({ ZOLVA_CLOB_URL: clob.url }, { openFiles: 256 });
  t.after(() => s.kill());
  await s.initialize();
  const answers = await Promise.all(Array.from({ length: 1000 }, () => bookCall(s)));
  const failed = answers.filter((a) => a.isError);
  assert.deepEqual(failed.slice(0, 3), [], `${failed.length} calls failed`);
  assert.equal(clob.state.requests, 2000);
  assert.ok(clob.state.peak <= MAX_HOST_CONNECTIONS, `peak connections ${clob.state.peak}`);
  const r = await s.close();
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '');
});

test('local mode raises its soft open-files limit to the hard one', async (t) => {
  const s = startStdio({}, { openFiles: [256, 4096] });
  t.after(() => s.kill());
  await s.initialize();
  const limits = fs.readFileSync(`/proc/${s.child.pid}/limits`, 'utf8');
  const [soft, hard] = limits.match(/^Max open files\s+(\S+)\s+(\S+)/m).slice(1);
  assert.deepEqual([soft, hard], ['4096', '4096']);
  await s.close();
});

// UBSan checks an object's vtable by writing it through a pipe of its own, which cannot be
// opened once the descriptors have run out: a server built with it reports every virtual call
// as an error there.
const underUbsan = fs.readFileSync(serverBinary()).includes('__ubsan_handle_dynamic_type_cache_miss');

test('a call that finds no descriptor left says so, and the next one succeeds', {
  skip: underUbsan && 'the server is built with UBSan, which needs descriptors of its own',
}, async (t) => {
  const s = startStdio({ ZOLVA_CLOB_URL: clob.url });
  t.after(() => s.kill());
  await s.initialize();
  const pid = String(s.child.pid);
  // A limit at the lowest free descriptor number leaves no descriptor to open.
  const open = new Set(fs.readdirSync(`/proc/${pid}/fd`).map(Number));
  let lowestFree = 0;
  while (open.has(lowestFree)) lowestFree += 1;
  const hard = execFileSync('prlimit', ['--pid', pid, '--nofile', '--output=HARD', '--noheadings'], { encoding: 'utf8' }).trim();
  execFileSync('prlimit', ['--pid', pid, `--nofile=${lowestFree}:${hard}`]);
  const refused = await bookCall(s);
  assert.equal(refused.isError, true);
  assert.match(refused.text, /^order book request failed: .*too many open files$/);
  assert.doesNotMatch(refused.text, /Couldn't connect/);

  execFileSync('prlimit', ['--pid', pid, `--nofile=${hard}:${hard}`]);
  const served = await bookCall(s);
  assert.equal(served.isError, false, served.text);
  await s.close();
});
