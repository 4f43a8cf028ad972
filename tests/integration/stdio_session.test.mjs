// MCP over standard input and output in local mode: handshake, revisions, the methods the server
// answers itself or refuses, tools/list and tools/call routing, framing and concurrency.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeService, startStdio, toolText } from './lib/harness.mjs';

const KEY = '4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318';

const BASE_INSTRUCTIONS = 'Zolva is a prediction market exchange. Markets ask whether the BTC price goes Up or Down over a period (5m to 1 day). Outcome tokens trade between 0.0025 and 0.9975 USDC and a winning token pays 1 USDC. The exchange runs on the Sepolia testnet with test USDC.';
const LOCAL_ADDENDUM = ' Before the first trade check get_wallet and run approve_trading if it is not ready. Confirm with the user before placing orders, closing positions or sending transactions.';
const LOCAL_INSTRUCTIONS = BASE_INSTRUCTIONS + LOCAL_ADDENDUM;

const LOCAL_TOOLS = [
  'approve_trading', 'cancel_orders', 'close_position', 'get_market', 'get_open_orders',
  'get_order_book', 'get_order_history', 'get_pnl_history', 'get_positions', 'get_status',
  'get_trader_stats', 'get_wallet', 'list_markets', 'list_trades', 'place_order', 'redeem',
  'set_auto_redeem', 'top_traders',
];

const ALL_REVISIONS = ['2024-11-05', '2025-03-26', '2025-06-18', '2025-11-25', '2026-07-28'];
const PV = 'io.modelcontextprotocol/protocolVersion';
const CAPS = 'io.modelcontextprotocol/clientCapabilities';
const STATELESS_META = { [PV]: '2026-07-28', [CAPS]: {} };

// A local server with the handshake done; stopped when the test ends.
async function session(t, env = {}, revision = '2025-06-18') {
  const s = startStdio(env);
  t.after(() => s.kill());
  await s.initialize(revision);
  return s;
}

// The raw stdout line that carries the answer with this id.
function rawAnswer(s, id) {
  const line = s.lines.find((l) => {
    try { return JSON.stringify(JSON.parse(l).id) === JSON.stringify(id); } catch { return false; }
  });
  assert.ok(line, `no line for id ${id}`);
  return line;
}

// Resolves with the next stdout line after `count` lines have been seen.
async function lineAfter(s, count, timeoutMs = 10000) {
  const start = Date.now();
  while (s.lines.length <= count) {
    if (Date.now() - start > timeoutMs) throw new Error(`no line after ${count}: ${s.stdout}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return s.lines[count];
}

function assertError(answer, code, message) {
  assert.ok(answer.error, `expected an error: ${JSON.stringify(answer)}`);
  assert.equal(answer.error.code, code);
  assert.equal(answer.error.message, message);
  assert.equal(answer.result, undefined);
}

// Every stdout line is one complete JSON-RPC message, and stdout ends with a line break.
function assertOnlyJsonLines(stdout) {
  assert.ok(stdout === '' || stdout.endsWith('\n'), 'stdout ends inside a line');
  for (const line of stdout.split('\n').slice(0, -1)) {
    const msg = JSON.parse(line);
    assert.equal(msg.jsonrpc, '2.0', line);
    assert.ok('id' in msg, line);
  }
}

test('initialize answer: members and values in order', async (t) => {
  const s = startStdio();
  t.after(() => s.kill());
  const answer = await s.request('initialize', {
    protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'test', version: '1.0' },
  }, 1);
  const expected = {
    protocolVersion: '2025-06-18',
    capabilities: { tools: {} },
    serverInfo: { name: 'zolva', version: '0.1.3' },
    instructions: LOCAL_INSTRUCTIONS,
  };
  assert.deepEqual(answer.result, expected);
  assert.equal(answer.error, undefined);
  const raw = rawAnswer(s, 1);
  assert.ok(raw.includes(`"result":${JSON.stringify(expected)}`), raw);
  assert.deepEqual(Object.keys(answer.result), ['protocolVersion', 'capabilities', 'serverInfo', 'instructions']);
  assert.ok(!raw.includes('resultType'), raw);
});

const revisionCases = [
  ['2024-11-05', '2024-11-05'], ['2025-03-26', '2025-03-26'], ['2025-06-18', '2025-06-18'],
  ['2025-11-25', '2025-11-25'], ['2026-07-28', '2025-11-25'], ['2027-01-01', '2025-11-25'],
  ['x', '2025-11-25'], ['', '2025-11-25'], ['2025-06-18 ', '2025-11-25'],
];

for (const [asked, answered] of revisionCases) {
  test(`initialize asking for ${JSON.stringify(asked)} is answered ${answered}`, async (t) => {
    const s = startStdio();
    t.after(() => s.kill());
    const answer = await s.initialize(asked);
    assert.equal(answer.result.protocolVersion, answered);
    // The session goes on under the negotiated revision.
    const list = await s.request('tools/list', {});
    assert.equal(list.result.tools.length, 18);
  });
}

test('instructions with a wallet key are the same 431 characters', async (t) => {
  const s = startStdio({ ZOLVA_PRIVATE_KEY: KEY });
  t.after(() => s.kill());
  const answer = await s.initialize();
  assert.equal(answer.result.instructions, LOCAL_INSTRUCTIONS);
  assert.equal(answer.result.instructions.length, 431);
  assert.ok(answer.result.instructions.endsWith('sending transactions.'));
  assert.deepEqual(answer.result.capabilities, { tools: {} });
  const r = await s.close();
  assert.ok(!r.stdout.includes(KEY) && !r.stderr.includes(KEY));
});

test('ping before initialize is answered and the handshake goes on', async (t) => {
  const s = startStdio();
  t.after(() => s.kill());
  const pong = await s.request('ping', undefined, 'p');
  assert.deepEqual(pong.result, {});
  const init = await s.initialize();
  assert.equal(init.result.protocolVersion, '2025-06-18');
  const list = await s.request('tools/list');
  assert.equal(list.result.tools.length, 18);
  const r = await s.close();
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '');
});

test('tools/list as the first message ends the program with the handshake error', async (t) => {
  const s = startStdio();
  t.after(() => s.kill());
  s.send({ jsonrpc: '2.0', id: 1, method: 'tools/list' });
  const r = await s.exited;
  assert.equal(r.code, 1);
  assert.ok(r.stderr.startsWith('Error: expect initialized request, but received: '), r.stderr);
  assert.ok(r.stderr.endsWith('\n'));
});

test('a malformed JSON line is answered -32700 with id null, before and after initialize', async (t) => {
  const s = startStdio();
  t.after(() => s.kill());
  const before = s.answerFor(null);
  s.sendLine('{"jsonrpc":"2.0","id":1,');
  const parseError = await before;
  assert.equal(parseError.error.code, -32700);
  assert.equal(parseError.id, null);
  assert.equal(typeof parseError.error.message, 'string');

  await s.initialize();
  const after = s.answerFor(null);
  s.sendLine('not json at all');
  const again = await after;
  assert.equal(again.error.code, -32700);
  assert.equal(again.id, null);

  const list = await s.request('tools/list');
  assert.equal(list.result.tools.length, 18);
  const r = await s.close();
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '');
  assertOnlyJsonLines(r.stdout);
});

test('a line of more than 100,000 JSON values is a parse error and the session goes on', async (t) => {
  const s = await session(t);
  // An array of n empty objects holds n + 1 values.
  const objects = (n) => `[${'{},'.repeat(n - 1)}{}]`;
  const atBudget = s.answerFor(null);
  s.sendLine(objects(99999));
  assertError(await atBudget, -32600, 'Invalid Request: a JSON-RPC message must be an object');
  const overBudget = s.answerFor(null);
  s.sendLine(objects(100000));
  assertError(await overBudget, -32700,
    'Parse error: parse error at line 1, column 299999: more than 100000 values');
  // The largest line standard input takes, all of it values: refused the same way.
  const largest = s.answerFor(null);
  s.sendLine(objects(Math.floor((16 * 1024 * 1024 - 2) / 3)));
  assertError(await largest, -32700,
    'Parse error: parse error at line 1, column 299999: more than 100000 values');

  const list = await s.request('tools/list');
  assert.equal(list.result.tools.length, 18);
  const r = await s.close();
  assert.equal(r.code, 0);
  assertOnlyJsonLines(r.stdout);
});

test('messages of the wrong JSON-RPC shape get an error and the session goes on', async (t) => {
  const s = await session(t);
  const shapes = [
    '[]',
    '"text"',
    '{}',
    '{"id":50,"method":"ping"}',
    '{"jsonrpc":"1.0","id":51,"method":"ping"}',
    '{"jsonrpc":"2.0","id":52,"method":5}',
    '{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}',
  ];
  for (const shape of shapes) {
    const seen = s.lines.length;
    s.sendLine(shape);
    const msg = JSON.parse(await lineAfter(s, seen));
    assert.equal(msg.jsonrpc, '2.0', shape);
    assert.ok(msg.error && Number.isInteger(msg.error.code), `${shape}: ${JSON.stringify(msg)}`);
    assert.equal(msg.result, undefined, shape);
    const pong = await s.request('ping');
    assert.deepEqual(pong.result, {}, shape);
  }
  const r = await s.close();
  assert.equal(r.code, 0);
  assertOnlyJsonLines(r.stdout);
});

test('methods the server does not implement answer -32601 with the method name', async (t) => {
  const s = await session(t);
  const methods = [
    'prompts/get', 'logging/setLevel', 'resources/read', 'resources/subscribe',
    'resources/unsubscribe', 'tasks/get', 'tasks/update', 'tasks/cancel', 'subscriptions/listen',
    'no/such/method', 'Tools/List', 'tools/List', 'x',
  ];
  for (const method of methods) {
    const answer = await s.request(method, {});
    assertError(answer, -32601, method);
  }
});

test('empty lists and completion results', async (t) => {
  const s = await session(t);
  assert.deepEqual((await s.request('prompts/list', {})).result, { prompts: [] });
  assert.deepEqual((await s.request('resources/list', {})).result, { resources: [] });
  assert.deepEqual((await s.request('resources/templates/list', {})).result, { resourceTemplates: [] });
  const completion = await s.request('completion/complete', {
    ref: { type: 'ref/prompt', name: 'p' }, argument: { name: 'a', value: 'b' },
  });
  assert.deepEqual(completion.result, { completion: { values: [] } });
  assert.deepEqual((await s.request('ping')).result, {});
});

test('tools/list: all eighteen tools sorted by name, no nextCursor, cursor ignored', async (t) => {
  const s = await session(t);
  const plain = await s.request('tools/list', {});
  assert.deepEqual(plain.result.tools.map((tool) => tool.name), LOCAL_TOOLS);
  assert.deepEqual(Object.keys(plain.result), ['tools']);
  for (const params of [{ cursor: 'abc' }, { cursor: '' }, undefined]) {
    const again = await s.request('tools/list', params);
    assert.deepEqual(again.result, plain.result);
    assert.ok(!('nextCursor' in again.result));
  }
});

test('tools/list: tool records carry their members in order', async (t) => {
  const s = await session(t);
  const list = await s.request('tools/list', {}, 'list');
  for (const tool of list.result.tools) {
    assert.deepEqual(Object.keys(tool), ['name', 'title', 'description', 'inputSchema', 'annotations'], tool.name);
    assert.equal(tool.annotations.title, tool.title);
    const hints = Object.keys(tool.annotations);
    const order = ['title', 'readOnlyHint', 'destructiveHint', 'idempotentHint', 'openWorldHint'];
    assert.deepEqual(hints, order.filter((k) => hints.includes(k)), tool.name);
  }
  const raw = rawAnswer(s, 'list');
  const getStatus = '{"name":"get_status","title":"Service status","description":"Health of the Zolva service: API and database, settlement of ended markets on time, live trade stream. Use it when something looks stuck, e.g. a market is not resolving.","inputSchema":{"properties":{},"type":"object"},"annotations":{"title":"Service status","readOnlyHint":true,"openWorldHint":false}}';
  assert.ok(raw.includes(getStatus), raw);
  assert.ok(raw.includes('"annotations":{"title":"Place order","readOnlyHint":false,"destructiveHint":true,"idempotentHint":false,"openWorldHint":true}}'), raw);
  assert.ok(raw.startsWith('{"jsonrpc":"2.0","id":"list","result":{"tools":[{"name":"approve_trading","title":"Approve trading","description":'), raw);
});

test('tools/call of an unknown name: -32602 "tool not found"', async (t) => {
  const s = await session(t);
  for (const name of ['Get_market', 'GET_MARKET', 'get_market ', 'nonexistent', '']) {
    const answer = await s.callTool(name, { market: 'x' });
    assertError(answer, -32602, 'tool not found');
  }
});

test('tools/call of get_market without arguments: an error-marked tool result', async (t) => {
  const s = await session(t);
  for (const [id, args] of [[101, undefined], [102, null], [103, {}]]) {
    const params = { name: 'get_market' };
    if (args !== undefined) params.arguments = args;
    const answer = await s.request('tools/call', params, id);
    assert.equal(answer.error, undefined);
    const raw = rawAnswer(s, id);
    assert.equal(raw, `{"jsonrpc":"2.0","id":${id},"result":{"content":[{"type":"text","text":"failed to deserialize parameters: missing field \`market\`"}],"isError":true}}`);
  }
});

test('get_status runs whatever its arguments and answers JSON text', async (t) => {
  const s = await session(t);
  for (const args of [undefined, {}, { anything: [1, 2], market: 7 }, { '': null }]) {
    const answer = await s.callTool('get_status', args);
    assert.equal(answer.error, undefined, JSON.stringify(answer));
    const { text, isError } = toolText(answer);
    assert.equal(isError, false);
    const status = JSON.parse(text);
    assert.deepEqual(Object.keys(status), ['api', 'live_trades', 'settlement']);
    assert.deepEqual(Object.keys(answer.result), ['content', 'isError']);
  }
});

test('2026-07-28 requests carry the caching members first', async (t) => {
  const s = await session(t);
  const list = await s.request('tools/list', { _meta: STATELESS_META }, 'l26');
  assert.deepEqual(Object.keys(list.result), ['resultType', 'ttlMs', 'cacheScope', 'tools']);
  assert.ok(rawAnswer(s, 'l26').startsWith('{"jsonrpc":"2.0","id":"l26","result":{"resultType":"complete","ttlMs":0,"cacheScope":"public","tools":[{"name":"approve_trading"'), rawAnswer(s, 'l26'));
  assert.equal(list.result.tools.length, 18);

  for (const [method, member] of [['prompts/list', 'prompts'], ['resources/list', 'resources'], ['resources/templates/list', 'resourceTemplates']]) {
    const answer = await s.request(method, { _meta: STATELESS_META });
    assert.deepEqual(answer.result, { resultType: 'complete', ttlMs: 0, cacheScope: 'private', [member]: [] });
    assert.deepEqual(Object.keys(answer.result), ['resultType', 'ttlMs', 'cacheScope', member]);
  }

  const completion = await s.request('completion/complete', {
    ref: { type: 'ref/prompt', name: 'p' }, argument: { name: 'a', value: 'b' }, _meta: STATELESS_META,
  });
  assert.equal(completion.result.resultType, 'complete');
  assert.deepEqual(completion.result.completion, { values: [] });
  assert.equal(Object.keys(completion.result)[0], 'resultType');

  const call = await s.request('tools/call', { name: 'get_market', _meta: STATELESS_META }, 'c26');
  assert.equal(rawAnswer(s, 'c26'), '{"jsonrpc":"2.0","id":"c26","result":{"resultType":"complete","content":[{"type":"text","text":"failed to deserialize parameters: missing field `market`"}],"isError":true}}');
  assert.equal(call.result.isError, true);

  assertError(await s.request('ping', { _meta: STATELESS_META }), -32601, 'ping');
  assertError(await s.request('tools/call', { name: 'Get_market', _meta: STATELESS_META }), -32602, 'tool not found');
});

test('request metadata errors', async (t) => {
  const s = await session(t);
  assertError(await s.request('tools/list', { _meta: { [PV]: '1999-01-01', [CAPS]: {} } }), -32022, 'Unsupported protocol version');
  assertError(await s.request('tools/list', { _meta: { [PV]: '2026-07-28' } }), -32602,
    `Invalid params: request _meta is missing or has malformed required fields: ${CAPS}`);
  assertError(await s.request('server/discover', {}), -32602,
    `Invalid params: request _meta is missing or has malformed required fields: ${PV}, ${CAPS}`);
  assertError(await s.request('server/discover'), -32602,
    `Invalid params: request _meta is missing or has malformed required fields: ${PV}, ${CAPS}`);
  // The session goes on.
  assert.deepEqual((await s.request('ping')).result, {});
});

test('server/discover', async (t) => {
  const s = await session(t);
  const answer = await s.request('server/discover', { _meta: STATELESS_META });
  const result = answer.result;
  assert.ok(result, JSON.stringify(answer));
  assert.deepEqual(Object.keys(result).slice(0, 2), ['resultType', '_meta']);
  assert.equal(result.resultType, 'complete');
  assert.deepEqual(result._meta, { 'io.modelcontextprotocol/serverInfo': { name: 'zolva', version: '0.1.3' } });
  assert.deepEqual(result.supportedVersions, ALL_REVISIONS);
  assert.deepEqual(result.capabilities, { tools: {} });
  assert.equal(result.instructions, LOCAL_INSTRUCTIONS);
  assert.ok(!('serverInfo' in result));
  assert.ok(!('protocolVersion' in result));
});

test('under 2025-11-25 no result carries resultType', async (t) => {
  const s = await session(t, {}, '2025-11-25');
  const answers = [
    await s.request('ping'),
    await s.request('tools/list', {}),
    await s.request('prompts/list', {}),
    await s.request('resources/list', {}),
    await s.request('resources/templates/list', {}),
    await s.request('completion/complete', { ref: { type: 'ref/prompt', name: 'p' }, argument: { name: 'a', value: 'b' } }),
    await s.callTool('get_status', {}),
    await s.callTool('get_market'),
    await s.request('tools/list', { _meta: { [PV]: '2025-11-25', [CAPS]: {} } }),
  ];
  for (const answer of answers) {
    assert.ok(answer.result, JSON.stringify(answer));
    assert.ok(!('resultType' in answer.result), JSON.stringify(answer));
    assert.ok(!('ttlMs' in answer.result) && !('cacheScope' in answer.result), JSON.stringify(answer));
  }
  const r = await s.close();
  assert.ok(!r.stdout.includes('resultType'));
});

test('several tools/call requests sent at once are all answered', async (t) => {
  const s = await session(t);
  const calls = [
    { id: 'a', params: { name: 'get_status', arguments: {} }, check: (m) => assert.equal(m.result.isError, false) },
    { id: 'b', params: { name: 'get_market' }, check: (m) => assert.equal(m.result.isError, true) },
    { id: 'c', params: { name: 'Get_market' }, check: (m) => assert.equal(m.error.message, 'tool not found') },
    { id: 'd', params: { name: 'get_status' }, check: (m) => assert.equal(m.result.isError, false) },
    { id: 'e', params: { name: 'set_auto_redeem', arguments: {} }, check: (m) => assert.equal(toolText(m).text, 'failed to deserialize parameters: missing field `enabled`') },
    { id: 'f', params: { name: 'get_status', arguments: { x: 1 } }, check: (m) => assert.equal(m.result.isError, false) },
  ];
  const waits = calls.map((c) => s.answerFor(c.id));
  // All in one write.
  s.child.stdin.write(calls.map((c) => `${JSON.stringify({ jsonrpc: '2.0', id: c.id, method: 'tools/call', params: c.params })}\n`).join(''));
  const answers = await Promise.all(waits);
  answers.forEach((answer, i) => calls[i].check(answer));
  const r = await s.close();
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '');
  assertOnlyJsonLines(r.stdout);
  assert.equal(r.stdout.split('\n').length - 1, 1 + calls.length);
});

test('closing standard input while a slow call runs still yields its answer', async (t) => {
  const api = await startFakeService(async (req) => {
    if (req.path === '/health') await new Promise((resolve) => setTimeout(resolve, 500));
    return { status: 200, body: { ok: true } };
  });
  t.after(() => api.close());
  const s = await session(t, { ZOLVA_API_URL: api.url });
  const answer = s.answerFor('slow');
  s.send({ jsonrpc: '2.0', id: 'slow', method: 'tools/call', params: { name: 'get_status', arguments: {} } });
  // Wait until the call has reached the fake API, then end the input.
  const start = Date.now();
  while (!api.requests.some((r) => r.path === '/health') && Date.now() - start < 10000) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  s.child.stdin.end();
  const r = await s.exited;
  const msg = await answer;
  assert.equal(msg.result.isError, false);
  assert.ok(JSON.parse(toolText(msg).text).api, toolText(msg).text);
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '');
  assertOnlyJsonLines(r.stdout);
});
