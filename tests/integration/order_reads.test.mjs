// get_open_orders and get_order_history against a fake order service that checks every signed
// GET the way the exchange would: header names and order, nonce and expiration, and an EIP-712
// signature over the exact path and query, recovered with ethers.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { concat, keccak256, verifyTypedData } from 'ethers';
import { startFakeService, startStdio, toolText } from './lib/harness.mjs';
import {
  SIGNED_REQUEST_TTL_MS, TEST_ADDRESS, TEST_KEY, TYPES, httpDomain, targetHash,
} from './lib/typed_data.mjs';

const SIGNED_HEADERS = [
  'X-Exchange-Account', 'X-Exchange-Signer', 'X-Exchange-Nonce', 'X-Exchange-Expiration', 'X-Exchange-Signature',
];
const NO_WALLET = 'no wallet configured: set ZOLVA_PRIVATE_KEY in the MCP server settings';
const NOT_MARKET = ' is not a market address (0x + 64 hex characters)';

const MARKET_A = '0x' + 'ab'.repeat(31) + '01';
const MARKET_B = '0x' + 'cd'.repeat(31) + '02';
const outcomeId = (market, byte) => keccak256(concat([market, byte]));

// A fake order service whose answer the test sets; it records every request.
async function startOrderService() {
  let answer = { body: [] };
  const service = await startFakeService(() => answer);
  service.answerWith = (a) => { answer = a; };
  return service;
}

// Checks one recorded request as the order service would and returns its nonce.
function assertSigned(request, expectedUrl, window) {
  assert.equal(request.method, 'GET');
  assert.equal(request.url, expectedUrl);
  const exchangeHeaders = request.headers.filter(([name]) => /^x-/i.test(name));
  assert.deepEqual(exchangeHeaders.map(([name]) => name), SIGNED_HEADERS);
  const [account, signer, nonceText, expirationText, signature] = exchangeHeaders.map(([, value]) => value);
  assert.equal(account, TEST_ADDRESS);
  assert.equal(signer, TEST_ADDRESS);
  assert.match(nonceText, /^(0|[1-9][0-9]*)$/);
  assert.match(expirationText, /^[1-9][0-9]*$/);
  const nonce = BigInt(nonceText);
  assert.equal(BigInt(expirationText), nonce + SIGNED_REQUEST_TTL_MS);
  assert.ok(nonce >= window.from && nonce <= window.to, `nonce ${nonce} outside the call's time`);
  assert.match(signature, /^0x[0-9a-f]{128}(1b|1c)$/);
  const value = {
    protocolVersion: 1, account: TEST_ADDRESS, signer: TEST_ADDRESS, targetHash: targetHash(request.url),
    nonce, expiration: nonce + SIGNED_REQUEST_TTL_MS,
  };
  assert.equal(verifyTypedData(httpDomain(), TYPES.http_get, value, signature), TEST_ADDRESS);
  return nonce;
}

describe('with a wallet and a fake order service', () => {
  let service;
  let server;
  before(async () => {
    service = await startOrderService();
    server = startStdio({ ZOLVA_PRIVATE_KEY: TEST_KEY, ZOLVA_CLOB_URL: service.url });
    await server.initialize();
  });
  after(async () => {
    await server.close();
    await service.close();
  });

  // Calls a tool; returns its text, error flag and the requests it caused.
  async function call(name, args) {
    const seen = service.requests.length;
    const window = { from: BigInt(Date.now()) };
    const result = toolText(await server.callTool(name, args));
    window.to = BigInt(Date.now());
    return { ...result, requests: service.requests.slice(seen), window };
  }

  test('get_open_orders signs GET /v1/orders and passes the answer through, sorted and indented', async () => {
    service.answerWith({ body: '[{"orderId":"0x01","marketId":"0x02","z":1.50,"A":[],"a":{}}]' });
    const { text, isError, requests, window } = await call('get_open_orders', {});
    assert.equal(isError, false);
    assert.equal(text, '[\n  {\n    "A": [],\n    "a": {},\n    "marketId": "0x02",\n    "orderId": "0x01",\n    "z": 1.5\n  }\n]');
    assert.equal(requests.length, 1);
    assertSigned(requests[0], '/v1/orders', window);
  });

  test('get_open_orders passes on the service\'s error status with its JSON compact and sorted', async () => {
    service.answerWith({ status: 500, body: '{ "z": [1, 2], "error": "down" }' });
    const { text, isError } = await call('get_open_orders');
    assert.equal(isError, true);
    assert.equal(text, 'open orders returned 500 Internal Server Error: {"error":"down","z":[1,2]}');
  });

  const HISTORY_CASES = [
    { what: 'no arguments', args: {}, query: 'limit=50' },
    { what: 'limit 0', args: { limit: 0 }, query: 'limit=1' },
    { what: 'limit 500', args: { limit: 500 }, query: 'limit=500' },
    { what: 'limit 501', args: { limit: 501 }, query: 'limit=500' },
    {
      what: 'markets, outcome, side, status and events together',
      args: {
        market: `${MARKET_A.toUpperCase().replace('0X', '0x')},${MARKET_B}`, outcome: 'Yes', side: ' Buy',
        status: 'Filled, Cancelled', events: true,
      },
      query: `limit=50&market=${MARKET_A},${MARKET_B}&outcome=${outcomeId(MARKET_A, '0x00')},${outcomeId(MARKET_B, '0x00')}`
        + '&side=buy&status=filled,cancelled&events=true',
    },
    { what: 'one market twice with blanks', args: { market: ` ${MARKET_A.toUpperCase()} , ${MARKET_A}` }, query: `limit=50&market=${MARKET_A},${MARKET_A}` },
    {
      what: 'outcome down over two markets',
      args: { market: `${MARKET_B},${MARKET_A}`, outcome: 'down' },
      query: `limit=50&market=${MARKET_B},${MARKET_A}&outcome=${outcomeId(MARKET_B, '0x01')},${outcomeId(MARKET_A, '0x01')}`,
    },
    { what: 'side SELL with blanks', args: { side: ' SELL ' }, query: 'limit=50&side=sell' },
    { what: 'status words', args: { status: 'Pending_Settlement, Filled' }, query: 'limit=50&status=pending_settlement,filled' },
    { what: 'empty status', args: { status: '' }, query: 'limit=50&status=' },
    { what: 'from and to', args: { from: 1700000000, to: 1700003600 }, query: 'limit=50&from=1700000000&to=1700003600' },
    { what: 'cursor', args: { cursor: '1700000000_42' }, query: 'limit=50&cursor=1700000000_42' },
    { what: 'empty cursor', args: { cursor: '' }, query: 'limit=50&cursor=' },
    { what: 'events false', args: { events: false }, query: 'limit=50' },
    {
      what: 'every filter in order',
      args: { events: true, cursor: '9_1', to: 2, from: 1, status: 'open', side: 'sell', outcome: 'up', market: MARKET_A, limit: 3 },
      query: `limit=3&market=${MARKET_A}&outcome=${outcomeId(MARKET_A, '0x00')}&side=sell&status=open&from=1&to=2&cursor=9_1&events=true`,
    },
    { what: 'market with a trailing comma', args: { market: `${MARKET_A},` }, error: NOT_MARKET },
    { what: 'empty market', args: { market: '' }, error: NOT_MARKET },
    { what: 'first bad market piece as cut', args: { market: `${MARKET_A}, 0x12 ,x` }, error: ` 0x12 ${NOT_MARKET}` },
    { what: 'outcome without market', args: { outcome: 'up' }, error: 'outcome needs market' },
    { what: 'malformed outcome without market', args: { outcome: 'maybe' }, error: 'outcome needs market' },
    { what: 'malformed outcome', args: { market: MARKET_A, outcome: ' Maybe ' }, error: 'unknown outcome maybe: use up or down' },
    { what: 'side b', args: { side: 'b' }, error: 'side must be buy or sell' },
    { what: 'status with a semicolon', args: { status: 'filled;cancelled' }, error: 'bad status filled;cancelled' },
    { what: 'status with a digit', args: { status: 'Filled 2' }, error: 'bad status filled2' },
    { what: 'status with a tab', args: { status: 'filled\tcancelled' }, error: 'bad status filled\tcancelled' },
    { what: 'status smuggling a query', args: { status: 'open&limit=500' }, error: 'bad status open&limit=500' },
    { what: 'cursor with a trailing blank', args: { cursor: '42 ' }, error: 'bad cursor 42 ' },
    { what: 'cursor smuggling a query', args: { cursor: '1&events=true' }, error: 'bad cursor 1&events=true' },
    { what: 'market error before side error', args: { market: 'x', side: 'b' }, error: `x${NOT_MARKET}` },
  ];

  for (const c of HISTORY_CASES) {
    test(`get_order_history: ${c.what}`, async () => {
      service.answerWith({ body: { orders: [], nextCursor: null } });
      const { text, isError, requests, window } = await call('get_order_history', c.args);
      if (c.error !== undefined) {
        assert.equal(isError, true);
        assert.equal(text, c.error);
        assert.equal(requests.length, 0, 'a refused filter must send nothing');
      } else {
        assert.equal(isError, false, text);
        assert.equal(text, '{\n  "nextCursor": null,\n  "orders": []\n}');
        assert.equal(requests.length, 1);
        assertSigned(requests[0], `/v1/orders/history?${c.query}`, window);
      }
    });
  }

  test('get_order_history reports the service\'s error status and bodies that are not JSON', async () => {
    service.answerWith({ status: 400, body: { z: 'late', error: 'bad cursor' } });
    let r = await call('get_order_history', { cursor: '1' });
    assert.deepEqual([r.isError, r.text], [true, 'order history returned 400 Bad Request: {"error":"bad cursor","z":"late"}']);
    service.answerWith({ status: 502, body: '<html>bad gateway</html>', headers: { 'content-type': 'text/html' } });
    r = await call('get_order_history', {});
    assert.deepEqual([r.isError, r.text], [true, 'bad order history response: error decoding response body']);
    service.answerWith({ status: 200, body: '"just text"' });
    r = await call('get_order_history', {});
    assert.deepEqual([r.isError, r.text], [false, '"just text"']);
  });

  test('two requests made in a row carry fresh nonces and signatures', async () => {
    service.answerWith({ body: [] });
    const first = await call('get_open_orders');
    await new Promise((resolve) => setTimeout(resolve, 5));
    const second = await call('get_open_orders');
    const n1 = assertSigned(first.requests[0], '/v1/orders', first.window);
    const n2 = assertSigned(second.requests[0], '/v1/orders', second.window);
    assert.ok(n2 > n1);
    const sig = (r) => r.requests[0].headers.find(([n]) => n === 'X-Exchange-Signature')[1];
    assert.notEqual(sig(first), sig(second));
  });
});

describe('redirects', () => {
  // The order service and the data API answer every request with a 302 to a second service on
  // another port, with `body` as the redirect's body.
  let elsewhere;
  let server;
  let redirectBody = '';
  const redirect = (r) => ({ status: 302, headers: { location: `${elsewhere.url}${r.url}` }, body: redirectBody });
  let orderService;
  let dataApi;
  before(async () => {
    elsewhere = await startFakeService(() => ({ body: [{ orderId: '0x01' }] }));
    orderService = await startFakeService(redirect);
    dataApi = await startFakeService(redirect);
    server = startStdio({ ZOLVA_PRIVATE_KEY: TEST_KEY, ZOLVA_CLOB_URL: orderService.url, ZOLVA_API_URL: dataApi.url });
    await server.initialize();
  });
  after(async () => {
    await server.close();
    for (const s of [orderService, dataApi, elsewhere]) await s.close();
  });

  test('the signed reads follow no redirect: the error names it and the other service gets nothing', async () => {
    const cases = [
      ['get_open_orders', {}, '{"error":"moved"}', 'open orders returned 302 Found: {"error":"moved"}'],
      ['get_order_history', {}, '{"error":"moved"}', 'order history returned 302 Found: {"error":"moved"}'],
      ['get_open_orders', {}, '', 'bad open orders response: error decoding response body'],
      ['get_order_history', { limit: 5 }, '', 'bad order history response: error decoding response body'],
    ];
    for (const [tool, args, body, text] of cases) {
      redirectBody = body;
      const seen = orderService.requests.length;
      assert.deepEqual(toolText(await server.callTool(tool, args)), { text, isError: true }, `${tool} ${body}`);
      assert.equal(orderService.requests.length, seen + 1);
      assert.ok(orderService.requests[seen].headers.some(([name]) => name === 'X-Exchange-Signature'));
    }
    assert.deepEqual(elsewhere.requests, []);
  });

  test('a data-API read still follows a redirect to another origin', async () => {
    redirectBody = '';
    const seen = elsewhere.requests.length;
    const answer = toolText(await server.callTool('list_markets', {}));
    assert.deepEqual(answer, { text: '[\n  {\n    "orderId": "0x01"\n  }\n]', isError: false });
    assert.equal(elsewhere.requests.length, seen + 1);
    assert.equal(elsewhere.requests[seen].path, '/markets');
  });
});

describe('other settings', () => {
  test('read-only mode still reads open orders and the history', async () => {
    const service = await startOrderService();
    const server = startStdio({ ZOLVA_PRIVATE_KEY: TEST_KEY, ZOLVA_CLOB_URL: service.url, ZOLVA_READ_ONLY: 'true' });
    try {
      await server.initialize();
      service.answerWith({ body: [{ orderId: '0x01' }] });
      const open = toolText(await server.callTool('get_open_orders', {}));
      assert.deepEqual(open, { text: '[\n  {\n    "orderId": "0x01"\n  }\n]', isError: false });
      service.answerWith({ body: {} });
      const history = toolText(await server.callTool('get_order_history', {}));
      assert.deepEqual(history, { text: '{}', isError: false });
      assert.deepEqual(service.requests.map((r) => r.url), ['/v1/orders', '/v1/orders/history?limit=50']);
    } finally {
      await server.close();
      await service.close();
    }
  });

  test('without a wallet both tools answer the no-wallet message and send nothing', async () => {
    const service = await startOrderService();
    const server = startStdio({ ZOLVA_CLOB_URL: service.url });
    try {
      await server.initialize();
      for (const [name, args] of [['get_open_orders', {}], ['get_order_history', {}], ['get_order_history', { side: 'b', market: 'x' }]]) {
        assert.deepEqual(toolText(await server.callTool(name, args)), { text: NO_WALLET, isError: true }, name);
      }
      assert.equal(service.requests.length, 0);
    } finally {
      await server.close();
      await service.close();
    }
  });

  test('an unreachable order service gives the request-failed texts with the label', async () => {
    const server = startStdio({ ZOLVA_PRIVATE_KEY: TEST_KEY });  // the harness points at a closed port
    try {
      await server.initialize();
      const open = toolText(await server.callTool('get_open_orders', {}));
      assert.equal(open.isError, true);
      assert.match(open.text, /^open orders request failed: ./);
      const history = toolText(await server.callTool('get_order_history', {}));
      assert.equal(history.isError, true);
      assert.match(history.text, /^order history request failed: ./);
    } finally {
      await server.close();
    }
  });

  test('the wallet key appears nowhere in the output of a session that signs', async () => {
    const service = await startOrderService();
    const server = startStdio({ ZOLVA_PRIVATE_KEY: TEST_KEY, ZOLVA_CLOB_URL: service.url });
    let ended;
    try {
      await server.initialize();
      service.answerWith({ status: 401, body: { error: 'signature rejected' } });
      await server.callTool('get_open_orders', {});
      await server.callTool('get_order_history', { market: MARKET_A, outcome: 'up', events: true });
      await server.callTool('get_order_history', { cursor: 'bad' });
      server.sendLine('{"jsonrpc":"2.0","id":"x","method":"tools/call","params":{"name":"get_open_orders","arguments":7}}');
      await server.answerFor('x');
    } finally {
      ended = await server.close();
      await service.close();
    }
    const digits = TEST_KEY.slice(2);
    const sent = JSON.stringify(service.requests);
    for (const form of [digits.toLowerCase(), digits.toUpperCase()]) {
      assert.ok(!ended.stdout.includes(form), 'key in stdout');
      assert.ok(!ended.stderr.includes(form), 'key in stderr');
      assert.ok(!sent.includes(form), 'key sent to the order service');
    }
    assert.ok(service.requests.length >= 2);
  });
});
