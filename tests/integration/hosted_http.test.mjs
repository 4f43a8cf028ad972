// Hosted mode: /health, the Host check and the request checks of /mcp, the reduced tool list and
// the hosted wording, seen over real HTTP connections.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import {
  connectRaw, parseRawResponse, postMcp, rawHttp, startHosted, toolText, within,
} from './lib/harness.mjs';

const BASE_INSTRUCTIONS = 'Zolva is a prediction market exchange. Markets ask whether the BTC price goes Up or Down over a period (5m to 1 day). Outcome tokens trade between 0.0025 and 0.9975 USDC and a winning token pays 1 USDC. The exchange runs on the Sepolia testnet with test USDC.';
const HOSTED_ADDENDUM_START = ' This hosted server is read-only: markets, order books, trades, and positions and stats of any wallet address. To trade, the user installs the local server with their own wallet key (npx -y @zolva/mcp, see ';
const HOSTED_TOOLS = [
  'get_market', 'get_order_book', 'get_pnl_history', 'get_positions', 'get_status',
  'get_trader_stats', 'list_markets', 'list_trades', 'top_traders',
];
const NO_WALLET = 'this hosted server has no wallet: pass a wallet address, or install the local server (npx -y @zolva/mcp) to use your own wallet';
const TEXT_PLAIN = 'text/plain; charset=utf-8';

const LIST = { jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} };
const LIST_TEXT = JSON.stringify(LIST);

async function hosted(t, env = {}) {
  const srv = await startHosted(env);
  t.after(() => srv.stop());
  return srv;
}

// A POST /mcp written by hand, with the given Host line (or none) and HTTP version.
function rawPost(port, { host, version = '1.1', body = LIST_TEXT, headers = {} } = {}) {
  const lines = [`POST /mcp HTTP/${version}`];
  if (host !== undefined) lines.push(`Host: ${host}`);
  const all = {
    'Content-Type': 'application/json',
    Accept: 'application/json, text/event-stream',
    'Content-Length': String(Buffer.byteLength(body, 'latin1')),
    Connection: 'close',
    ...headers,
  };
  for (const [k, v] of Object.entries(all)) lines.push(`${k}: ${v}`);
  return rawHttp(port, `${lines.join('\r\n')}\r\n\r\n${body}`);
}

function rawGet(port, path, host, method = 'GET') {
  const hostLine = host === undefined ? '' : `Host: ${host}\r\n`;
  return rawHttp(port, `${method} ${path} HTTP/1.1\r\n${hostLine}Connection: close\r\n\r\n`);
}

function assertRefusal(res, status, body) {
  assert.equal(res.status, status, res.raw ?? res.text);
  assert.equal(res.body ?? res.text, body);
  const type = res.headers instanceof Headers ? res.headers.get('content-type') : res.headers['content-type'];
  assert.equal(type, TEXT_PLAIN);
}

// The server still answers a normal request, and has written nothing more than its serving line.
async function assertStillServing(srv) {
  const res = await postMcp(srv.url, LIST);
  assert.equal(res.status, 200);
  assert.equal(res.json.result.tools.length, 9);
  assert.equal(srv.child.exitCode, null);
  assert.equal(srv.stderr, 'zolva-mcp: serving read-only MCP on http://127.0.0.1:0/mcp\n');
  assert.equal(srv.stdout, '');
}

test('/health answers ok whatever the Host', async (t) => {
  const srv = await hosted(t);
  const res = await fetch(`${srv.base}/health`);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), TEXT_PLAIN);
  assert.equal(await res.text(), 'ok');
  for (const host of ['evil.example', '[::1]:80', `localhost:${srv.port}`]) {
    const raw = await rawGet(srv.port, '/health', host);
    assert.equal(raw.status, 200, host);
    assert.equal(raw.headers['content-type'], TEXT_PLAIN);
    assert.equal(raw.body, 'ok');
  }
  await assertStillServing(srv);
});

test('HEAD /health: same status and headers, no body; POST /health is not health', async (t) => {
  const srv = await hosted(t);
  const head = await rawGet(srv.port, '/health', 'evil.example', 'HEAD');
  assert.equal(head.status, 200);
  assert.equal(head.headers['content-type'], TEXT_PLAIN);
  assert.equal(head.body, '');
  const post = await fetch(`${srv.base}/health`, { method: 'POST', body: 'x' });
  const text = await post.text();
  assert.ok(post.status >= 400, `POST /health answered ${post.status}`);
  assert.notEqual(text, 'ok');
  await assertStillServing(srv);
});

test('GET and DELETE /mcp: 405 with Allow: POST', async (t) => {
  const srv = await hosted(t);
  for (const method of ['GET', 'DELETE']) {
    const res = await fetch(srv.url, { method, headers: { accept: 'application/json, text/event-stream' } });
    assert.equal(res.status, 405, method);
    assert.equal(await res.text(), 'Method Not Allowed');
    assert.equal(res.headers.get('allow'), 'POST');
  }
  // The Host check comes first.
  const forbidden = await rawGet(srv.port, '/mcp', 'evil.example');
  assertRefusal(forbidden, 403, 'Forbidden: Host header is not allowed');
  await assertStillServing(srv);
});

test('Host check with the default list', async (t) => {
  const srv = await hosted(t);
  const p = srv.port;
  assertRefusal(await rawPost(p, { version: '1.0' }), 400, 'Bad Request: missing Host header');
  assertRefusal(await rawPost(p, { host: `[::1]:${p}` }), 403, 'Forbidden: Host header is not allowed');
  assertRefusal(await rawPost(p, { host: 'evil.example' }), 403, 'Forbidden: Host header is not allowed');
  assertRefusal(await rawPost(p, { host: `localhost.evil.example:${p}` }), 403, 'Forbidden: Host header is not allowed');
  assertRefusal(await rawPost(p, { host: 'h\u00e9st' }), 400, 'Bad Request: Invalid Host header encoding');
  assertRefusal(await rawPost(p, { host: 'a b' }), 400, 'Bad Request: Invalid Host header');
  assertRefusal(await rawPost(p, { host: 'localhost:99999' }), 400, 'Bad Request: Invalid Host header');
  for (const host of [`LOCALHOST:${p}`, `localhost:${p}`, `127.0.0.1:${p}`, 'localhost']) {
    const res = await rawPost(p, { host });
    assert.equal(res.status, 200, `${host}: ${res.raw}`);
    assert.equal(JSON.parse(res.body).result.tools.length, 9);
  }
  await assertStillServing(srv);
});

test('ZOLVA_HTTP_HOSTS of blanks and a comma: any well-formed Host passes', async (t) => {
  const srv = await hosted(t, { ZOLVA_HTTP_HOSTS: ' , ' });
  const p = srv.port;
  for (const host of ['evil.example', `[::1]:${p}`, '10.0.0.1:1']) {
    const res = await rawPost(p, { host });
    assert.equal(res.status, 200, `${host}: ${res.raw}`);
  }
  assertRefusal(await rawPost(p, { version: '1.0' }), 400, 'Bad Request: missing Host header');
  assertRefusal(await rawPost(p, { host: 'a b' }), 400, 'Bad Request: Invalid Host header');
  await assertStillServing(srv);
});

test('ZOLVA_HTTP_HOSTS entries with ports and IPv6 literals', async (t) => {
  const srv = await hosted(t, { ZOLVA_HTTP_HOSTS: 'api.example:8443, [::1] ,127.0.0.1' });
  const p = srv.port;
  for (const host of ['api.example:8443', 'API.EXAMPLE:8443', `[::1]:${p}`, '[::1]', `127.0.0.1:${p}`]) {
    assert.equal((await rawPost(p, { host })).status, 200, host);
  }
  for (const host of ['api.example:8444', 'api.example', `localhost:${p}`]) {
    assertRefusal(await rawPost(p, { host }), 403, 'Forbidden: Host header is not allowed');
  }
});

test('Accept without both types: 406', async (t) => {
  const srv = await hosted(t);
  const text = 'Not Acceptable: Client must accept both application/json and text/event-stream';
  for (const accept of ['application/json', 'text/event-stream', '*/*']) {
    assertRefusal(await postMcp(srv.url, LIST, { accept }), 406, text);
  }
  assertRefusal(await rawPost(srv.port, { host: 'localhost', headers: { Accept: 'application/json' } }), 406, text);
  const both = await postMcp(srv.url, LIST, { accept: 'text/event-stream;q=0.5, application/json' });
  assert.equal(both.status, 200);
  await assertStillServing(srv);
});

test('Content-Type other than application/json: 415', async (t) => {
  const srv = await hosted(t);
  const text = 'Unsupported Media Type: Content-Type must be application/json';
  for (const type of ['text/plain', 'application/x-www-form-urlencoded', 'text/json']) {
    assertRefusal(await postMcp(srv.url, LIST, { 'content-type': type }), 415, text);
  }
  const withCharset = await postMcp(srv.url, LIST, { 'content-type': 'application/json; charset=utf-8' });
  assert.equal(withCharset.status, 200);
  assert.ok(withCharset.headers.get('content-type').startsWith('application/json'));
  await assertStillServing(srv);
});

// Sends a POST /mcp whose body is `size` blanks, as one Content-Length body or in chunks, and
// collects whatever answer arrives; a server that answers early may stop reading the body.
function postOversized(port, size, { chunked = false } = {}) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    let data = '';
    sock.setEncoding('latin1');
    sock.on('data', (d) => { data += d; });
    sock.on('error', () => {});
    sock.on('close', () => resolve(parseRaw(data)));
    const length = chunked ? 'Transfer-Encoding: chunked' : `Content-Length: ${size}`;
    sock.write(`POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n`
      + `Accept: application/json, text/event-stream\r\n${length}\r\nConnection: close\r\n\r\n`);
    const piece = ' '.repeat(65536);
    let left = size;
    const pump = () => {
      while (left > 0 && !sock.destroyed) {
        const n = Math.min(left, piece.length);
        left -= n;
        const text = chunked ? `${n.toString(16)}\r\n${piece.slice(0, n)}\r\n` : piece.slice(0, n);
        if (!sock.write(text)) { sock.once('drain', pump); return; }
      }
      if (!sock.destroyed) sock.end(chunked ? '0\r\n\r\n' : '');
    };
    pump();
    setTimeout(() => sock.destroy(), 10000);
  });
}

function parseRaw(data) {
  const end = data.indexOf('\r\n\r\n');
  if (end < 0) return { status: 0, headers: {}, body: '', raw: data };
  const [statusLine, ...headerLines] = data.slice(0, end).split('\r\n');
  const headers = {};
  for (const h of headerLines) {
    const i = h.indexOf(':');
    headers[h.slice(0, i).trim().toLowerCase()] = h.slice(i + 1).trim();
  }
  return { status: Number(statusLine.split(' ')[1]), headers, body: data.slice(end + 4), raw: data };
}

const BODY_LIMIT = 4194304;
const TOO_LARGE = 'Payload Too Large: request body exceeds 4194304 bytes';

test('a body of exactly 4194304 bytes is read', async (t) => {
  const srv = await hosted(t);
  const padded = LIST_TEXT + ' '.repeat(BODY_LIMIT - LIST_TEXT.length);
  assert.equal(padded.length, BODY_LIMIT);
  const atLimit = await postMcp(srv.url, padded);
  assert.equal(atLimit.status, 200);
  assert.equal(atLimit.json.result.tools.length, 9);
});

test('a body over 4194304 bytes with Content-Length: 413', async (t) => {
  const srv = await hosted(t);
  assertRefusal(await postOversized(srv.port, BODY_LIMIT + 1), 413, TOO_LARGE);
  await assertStillServing(srv);
});

test('a chunked body over 4194304 bytes: 413', async (t) => {
  const srv = await hosted(t);
  assertRefusal(await postOversized(srv.port, BODY_LIMIT + 1, { chunked: true }), 413, TOO_LARGE);
  await assertStillServing(srv);
});

test('a body that is no JSON-RPC message: 415 fail to deserialize', async (t) => {
  const srv = await hosted(t);
  for (const body of ['{', 'not json', JSON.stringify([LIST]), '']) {
    const res = await postMcp(srv.url, body);
    assert.equal(res.status, 415, `${body}: ${res.text}`);
    assert.ok(res.text.startsWith('fail to deserialize request body '), res.text);
  }
  await assertStillServing(srv);
});

test('a notification is accepted with 202 and no body', async (t) => {
  const srv = await hosted(t);
  const res = await postMcp(srv.url, { jsonrpc: '2.0', method: 'notifications/initialized' });
  assert.equal(res.status, 202);
  assert.equal(res.text, '');
});

test('initialize over HTTP: hosted instructions', async (t) => {
  const srv = await hosted(t);
  const res = await postMcp(srv.url, {
    jsonrpc: '2.0', id: 'i', method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 't', version: '1' } },
  });
  assert.equal(res.status, 200);
  assert.ok(res.headers.get('content-type').startsWith('application/json'));
  const result = res.json.result;
  assert.deepEqual(Object.keys(result), ['protocolVersion', 'capabilities', 'serverInfo', 'instructions']);
  assert.equal(result.protocolVersion, '2025-06-18');
  assert.deepEqual(result.capabilities, { tools: {} });
  assert.deepEqual(result.serverInfo, { name: 'zolva', version: '0.1.3' });
  const prefix = BASE_INSTRUCTIONS + HOSTED_ADDENDUM_START;
  assert.ok(result.instructions.startsWith(prefix), result.instructions);
  assert.ok(result.instructions.endsWith(').'), result.instructions);
  const page = result.instructions.slice(prefix.length, -2);
  assert.equal(new URL(page).protocol, 'https:');
  assert.equal(new URL(page).pathname, '/mcp');
});

test('tools/list: the nine hosted tools in order; removed tools are unknown', async (t) => {
  const srv = await hosted(t);
  const list = await postMcp(srv.url, LIST);
  assert.equal(list.status, 200);
  assert.deepEqual(list.json.result.tools.map((tool) => tool.name), HOSTED_TOOLS);
  assert.ok(!('nextCursor' in list.json.result));
  for (const name of ['place_order', 'get_wallet', 'redeem', 'approve_trading', 'Get_market']) {
    const res = await postMcp(srv.url, { jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name, arguments: {} } });
    assert.equal(res.status, 200);
    assert.equal(res.json.error.code, -32602, name);
    assert.equal(res.json.error.message, 'tool not found');
  }
});

test('get_positions without an address: the hosted no-wallet text', async (t) => {
  const srv = await hosted(t);
  for (const args of [undefined, {}, { address: null }]) {
    const params = { name: 'get_positions' };
    if (args !== undefined) params.arguments = args;
    const res = await postMcp(srv.url, { jsonrpc: '2.0', id: 3, method: 'tools/call', params });
    assert.equal(res.status, 200);
    assert.deepEqual(toolText(res.json), { text: NO_WALLET, isError: true });
  }
});

test('keep-alive: two requests on one connection', async (t) => {
  const srv = await hosted(t);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  t.after(() => agent.destroy());
  const post = () => new Promise((resolve, reject) => {
    const req = http.request(srv.url, {
      method: 'POST', agent,
      headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream' },
    }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body, reused: req.reusedSocket }));
    });
    req.on('error', reject);
    req.end(LIST_TEXT);
  });
  const first = await post();
  const second = await post();
  assert.equal(first.status, 200);
  assert.equal(second.status, 200);
  assert.equal(first.reused, false);
  assert.equal(second.reused, true);
  assert.equal(JSON.parse(second.body).result.tools.length, 9);
});

// Whether a POST /mcp keeps its connection follows the request's own version and Connection
// field, also once its body has been read.
test('a POST /mcp is answered in its HTTP version and closes when the client asks', async (t) => {
  const srv = await hosted(t);
  // Sends `text` and resolves with what came back and whether the server closed within a second.
  const exchange = async (text) => {
    const sock = await connectRaw(srv.port);
    sock.write(text, 'latin1');
    const closed = await within(1000, sock.ended.then(() => true), false);
    sock.destroy();
    return { data: sock.received, closed };
  };
  const cases = [
    ['1.1', 'Connection: close\r\n', 'HTTP/1.1 200 OK', 'close', true],
    ['1.0', '', 'HTTP/1.0 200 OK', undefined, true],
    ['1.0', 'Connection: keep-alive\r\n', 'HTTP/1.0 200 OK', 'keep-alive', false],
    ['1.1', '', 'HTTP/1.1 200 OK', undefined, false],
  ];
  for (const [version, connection, statusLine, answered, closes] of cases) {
    const { data, closed } = await exchange(`POST /mcp HTTP/${version}\r\nHost: localhost\r\n`
      + 'Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n'
      + `${connection}Content-Length: ${LIST_TEXT.length}\r\n\r\n${LIST_TEXT}`);
    const label = `HTTP/${version} ${JSON.stringify(connection)}`;
    assert.equal(data.split('\r\n')[0], statusLine, label);
    const res = parseRawResponse(data);
    assert.equal(res.headers.connection, answered, label);
    assert.equal(JSON.parse(res.body).result.tools.length, 9, label);
    assert.equal(closed, closes, label);
  }
});
