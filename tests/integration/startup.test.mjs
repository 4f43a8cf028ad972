// Start-up of the program: configuration errors, listen-address errors, the handshake on
// standard input and the hosted serving line, all seen from outside the process.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { runOnce, serverBinary, serverEnv, startStdio } from './lib/harness.mjs';

// A valid wallet key (and the forms of it that must never be written anywhere).
const KEY = '4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318';
const GROUP_ORDER = 'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141';

function assertNoKey(...texts) {
  for (const text of texts) {
    for (const form of [KEY, KEY.toUpperCase(), KEY.slice(0, 20), GROUP_ORDER, GROUP_ORDER.toLowerCase()]) {
      assert.ok(!text.includes(form), `output contains the key: ${JSON.stringify(text)}`);
    }
  }
}

const INIT_LINE = JSON.stringify({
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 't', version: '1' } },
});

const READ_ONLY_ERROR = 'ZOLVA_READ_ONLY must be one of 1, yes, true, on, 0, no, false, off';

const configErrors = [
  { name: 'key too short', env: { ZOLVA_PRIVATE_KEY: '0x12' }, message: 'ZOLVA_PRIVATE_KEY is not a valid private key' },
  { name: 'key of 65 digits', env: { ZOLVA_PRIVATE_KEY: `${KEY}1` }, message: 'ZOLVA_PRIVATE_KEY is not a valid private key' },
  { name: 'key equal to the group order', env: { ZOLVA_PRIVATE_KEY: `0x${GROUP_ORDER}` }, message: 'ZOLVA_PRIVATE_KEY is not a valid private key' },
  { name: 'key of zeros', env: { ZOLVA_PRIVATE_KEY: '0'.repeat(64) }, message: 'ZOLVA_PRIVATE_KEY is not a valid private key' },
  { name: 'number with a unit', env: { ZOLVA_MAX_ORDER_USD: '5 usd' }, message: 'ZOLVA_MAX_ORDER_USD must be a number' },
  { name: 'number with a separator', env: { ZOLVA_MAX_ORDER_USD: '1,000' }, message: 'ZOLVA_MAX_ORDER_USD must be a number' },
  {
    name: 'bad key before bad number',
    env: { ZOLVA_PRIVATE_KEY: 'xyz', ZOLVA_MAX_ORDER_USD: 'abc' },
    message: 'ZOLVA_PRIVATE_KEY is not a valid private key',
  },
  {
    name: 'bad number before the hosted conflict',
    env: { ZOLVA_PRIVATE_KEY: KEY, ZOLVA_MAX_ORDER_USD: '0x10', ZOLVA_HTTP_ADDR: '127.0.0.1:0' },
    message: 'ZOLVA_MAX_ORDER_USD must be a number',
  },
  {
    name: 'key with a listen address',
    env: { ZOLVA_PRIVATE_KEY: `0x${KEY}`, ZOLVA_HTTP_ADDR: '127.0.0.1:0' },
    message: 'ZOLVA_HTTP_ADDR is a public read-only server: unset ZOLVA_PRIVATE_KEY',
  },
  {
    name: 'key with a listen address, read-only',
    env: { ZOLVA_PRIVATE_KEY: KEY, ZOLVA_HTTP_ADDR: '127.0.0.1:0', ZOLVA_READ_ONLY: 'true' },
    message: 'ZOLVA_HTTP_ADDR is a public read-only server: unset ZOLVA_PRIVATE_KEY',
  },
  ...['enabled', 'y', '1.0', '2', 'TRUE!', 'yes please'].map((value) => ({
    name: `read-only switch ${JSON.stringify(value)}`,
    env: { ZOLVA_READ_ONLY: value },
    message: READ_ONLY_ERROR,
  })),
  {
    name: 'read-only switch with a valid key: no wallet is used',
    env: { ZOLVA_PRIVATE_KEY: KEY, ZOLVA_READ_ONLY: 'enabled' },
    message: READ_ONLY_ERROR,
  },
  {
    name: 'read-only switch in hosted mode',
    env: { ZOLVA_HTTP_ADDR: '127.0.0.1:0', ZOLVA_READ_ONLY: 'enabled' },
    message: READ_ONLY_ERROR,
  },
  {
    name: 'bad number before a bad read-only switch',
    env: { ZOLVA_MAX_ORDER_USD: 'abc', ZOLVA_READ_ONLY: 'enabled' },
    message: 'ZOLVA_MAX_ORDER_USD must be a number',
  },
  {
    name: 'invalid key with a listen address',
    env: { ZOLVA_PRIVATE_KEY: `${KEY}00`, ZOLVA_HTTP_ADDR: '127.0.0.1:0' },
    message: 'ZOLVA_PRIVATE_KEY is not a valid private key',
  },
];

for (const c of configErrors) {
  test(`configuration error: ${c.name}`, async () => {
    // An initialize on stdin must not be answered: configuration comes first.
    const r = await runOnce(c.env, `${INIT_LINE}\n`);
    assert.equal(r.code, 1);
    assert.equal(r.stderr, `Error: ${c.message}\n`);
    assert.equal(r.stdout, '');
    assertNoKey(r.stdout, r.stderr);
  });
}

test('the read-only switch takes its words in any letter case, and blank as off', async () => {
  for (const value of ['1', ' TRUE ', 'Yes', 'on\u00a0', 'OFF', 'No', '0', 'false', '', '  ']) {
    const r = await runOnce({ ZOLVA_READ_ONLY: value }, `${INIT_LINE}\n`);
    assert.deepEqual([r.code, r.stderr], [0, ''], JSON.stringify(value));
    assert.equal(JSON.parse(r.stdout).id, 1);
  }
});

const bindErrors = [
  { addr: 'localhost', message: 'invalid socket address' },
  { addr: ' localhost ', message: 'invalid socket address' },
  { addr: 'localhost:99999', message: 'invalid port value' },
  { addr: '127.0.0.1:65536', message: 'invalid port value' },
  { addr: 'localhost:http', message: 'invalid port value' },
];

for (const c of bindErrors) {
  test(`listen address ${JSON.stringify(c.addr)}: ${c.message}`, async () => {
    const r = await runOnce({ ZOLVA_HTTP_ADDR: c.addr });
    assert.equal(r.code, 1);
    assert.equal(r.stderr, `Error: ${c.message}\n`);
    assert.equal(r.stdout, '');
  });
}

test('listen address already in use: the bind error after "Error: "', async (t) => {
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => holder.close(resolve)));
  const { port } = holder.address();
  const r = await runOnce({ ZOLVA_HTTP_ADDR: `127.0.0.1:${port}` });
  assert.equal(r.code, 1);
  assert.match(r.stderr, /^Error: \S.*\n/);
  assert.ok(!r.stderr.includes('serving'), r.stderr);
  assert.equal(r.stdout, '');
});

test('key with an RPC URL that is no URL: start-up fails', async () => {
  const r = await runOnce({ ZOLVA_PRIVATE_KEY: KEY, ZOLVA_RPC_URL: 'not a url' }, `${INIT_LINE}\n`);
  assert.equal(r.code, 1);
  assert.ok(r.stderr.startsWith('Error: bad ZOLVA_RPC_URL: '), r.stderr);
  assert.ok(r.stderr.length > 'Error: bad ZOLVA_RPC_URL: \n'.length, r.stderr);
  assert.ok(r.stderr.endsWith('\n'));
  assert.equal(r.stdout, '');
  assertNoKey(r.stdout, r.stderr);
});

test('the same bad RPC URL without a key starts normally', async (t) => {
  const s = startStdio({ ZOLVA_RPC_URL: 'not a url' });
  t.after(() => s.kill());
  const answer = await s.initialize();
  assert.equal(answer.result.serverInfo.name, 'zolva');
  const r = await s.close();
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '');
});

test('a blank key counts as unset: hosted mode starts', async (t) => {
  const child = spawn(serverBinary(), [], {
    env: serverEnv({ ZOLVA_PRIVATE_KEY: '  \t ', ZOLVA_HTTP_ADDR: '127.0.0.1:0' }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  t.after(() => child.kill('SIGKILL'));
  const line = await firstStderrLine(child);
  assert.equal(line, 'zolva-mcp: serving read-only MCP on http://127.0.0.1:0/mcp\n');
});

test('standard input closed at once: handshake error, exit 1, nothing on stdout', async () => {
  const r = await runOnce({});
  assert.equal(r.code, 1);
  assert.equal(r.stderr, 'Error: connection closed: initialize request\n');
  assert.equal(r.stdout, '');
});

test('standard input closed at once with a key: same error, key not written', async () => {
  const r = await runOnce({ ZOLVA_PRIVATE_KEY: `0X${KEY.toUpperCase()}` });
  assert.equal(r.code, 1);
  assert.equal(r.stderr, 'Error: connection closed: initialize request\n');
  assert.equal(r.stdout, '');
  assertNoKey(r.stdout, r.stderr);
});

test('after initialize, closing standard input ends with status 0 and no stderr', async (t) => {
  const s = startStdio({ ZOLVA_PRIVATE_KEY: KEY });
  t.after(() => s.kill());
  await s.initialize();
  const list = await s.request('tools/list', {});
  assert.equal(list.result.tools.length, 18);
  const r = await s.close();
  assert.equal(r.code, 0);
  assert.equal(r.signal, null);
  assert.equal(r.stderr, '');
  assertNoKey(r.stdout, r.stderr);
});

test('initialize without the initialized notification, then end of input: status 0', async () => {
  const r = await runOnce({}, `${INIT_LINE}\n`);
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '');
  const lines = r.stdout.split('\n');
  assert.equal(lines.pop(), '');
  assert.equal(lines.length, 1);
  assert.equal(JSON.parse(lines[0]).id, 1);
});

function firstStderrLine(child) {
  return new Promise((resolve, reject) => {
    let err = '';
    const timer = setTimeout(() => reject(new Error(`no serving line: ${JSON.stringify(err)}`)), 15000);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (d) => {
      err += d;
      if (err.includes('\n')) { clearTimeout(timer); resolve(err); }
    });
    child.on('close', (code) => { clearTimeout(timer); reject(new Error(`ended with ${code}: ${err}`)); });
  });
}

test('hosted on 127.0.0.1:0: the serving line names the configured address', async (t) => {
  const child = spawn(serverBinary(), [], {
    env: serverEnv({ ZOLVA_HTTP_ADDR: '127.0.0.1:0' }), stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  child.stdout.on('data', (d) => { stdout += d; });
  t.after(() => child.kill('SIGKILL'));
  const line = await firstStderrLine(child);
  assert.equal(line, 'zolva-mcp: serving read-only MCP on http://127.0.0.1:0/mcp\n');
  // Nothing more follows on its own, and nothing goes to stdout.
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(stdout, '');
});

test('hosted: the serving line shows the trimmed address text', async (t) => {
  const child = spawn(serverBinary(), [], {
    env: serverEnv({ ZOLVA_HTTP_ADDR: '\u00a0 127.0.0.1:0 \t' }), stdio: ['ignore', 'pipe', 'pipe'],
  });
  t.after(() => child.kill('SIGKILL'));
  const line = await firstStderrLine(child);
  assert.equal(line, 'zolva-mcp: serving read-only MCP on http://127.0.0.1:0/mcp\n');
});

test('hosted with a blank ZOLVA_HTTP_ADDR is local mode', async () => {
  const r = await runOnce({ ZOLVA_HTTP_ADDR: '   ' });
  assert.equal(r.code, 1);
  assert.equal(r.stderr, 'Error: connection closed: initialize request\n');
});
