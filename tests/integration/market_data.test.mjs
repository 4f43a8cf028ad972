// The reading tools against local fakes of the data API and the order service: exact paths,
// queries and answer texts, wallet fallbacks by mode, and errors passed through.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { ethers } from 'ethers';
import { postMcp, startFakeService, startHosted, startStdio, toolText } from './lib/harness.mjs';

const WALLET_KEY = '0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318';
const WALLET = '0x2c7536E3605D9C16a7a3D7b1898e529396a65c23';
const OTHER_LOWER = '0x52908400098527886e0f7030069857d2e4169ee7';
const OTHER = '0x52908400098527886E0F7030069857D2E4169EE7';
const MARKET = '0xabababababababababababababababab0123456789abcdef0123456789abcdef';
const UP_ID = ethers.keccak256(ethers.concat([MARKET, '0x00']));
const DOWN_ID = ethers.keccak256(ethers.concat([MARKET, '0x01']));

const LOCAL_NO_WALLET = 'no wallet configured: set ZOLVA_PRIVATE_KEY in the MCP server settings';
const HOSTED_NO_WALLET = 'this hosted server has no wallet: pass a wallet address, or install the '
  + 'local server (npx -y @zolva/mcp) to use your own wallet';

// Fakes answer through these, which each test may replace; reset before every test.
const defaultApi = () => ({ body: { ok: true } });
const defaultClob = () => ({ body: {} });
let apiHandler = defaultApi;
let clobHandler = defaultClob;

let api;
let clob;
let withWallet;
let noWallet;
let hosted;

async function hostedCall(name, args) {
  const params = { name };
  if (args !== undefined) params.arguments = args;
  const answer = await postMcp(hosted.url, { jsonrpc: '2.0', id: 1, method: 'tools/call', params });
  assert.equal(answer.status, 200, answer.text);
  return toolText(answer.json);
}

const call = async (server, name, args) => toolText(await server.callTool(name, args));
const apiUrls = () => api.requests.map((r) => r.url);

before(async () => {
  api = await startFakeService((r) => apiHandler(r));
  clob = await startFakeService((r) => clobHandler(r));
  const urls = { ZOLVA_API_URL: api.url, ZOLVA_CLOB_URL: clob.url };
  withWallet = startStdio({ ...urls, ZOLVA_PRIVATE_KEY: WALLET_KEY });
  noWallet = startStdio(urls);
  hosted = await startHosted(urls);
  await withWallet.initialize();
  await noWallet.initialize();
});

after(async () => {
  await withWallet?.close();
  await noWallet?.close();
  await hosted?.stop();
  await api?.close();
  await clob?.close();
});

beforeEach(() => {
  apiHandler = defaultApi;
  clobHandler = defaultClob;
  api.requests.length = 0;
  clob.requests.length = 0;
});

describe('limits', () => {
  it('list_trades and list_markets: default 20, 0 gives 1, at most 100', async () => {
    const cases = [
      [undefined, 'limit=20'], [0, 'limit=1'], [1, 'limit=1'], [100, 'limit=100'],
      [101, 'limit=100'], [4294967295, 'limit=100'],
    ];
    for (const [limit, query] of cases) {
      for (const tool of ['list_trades', 'list_markets']) {
        api.requests.length = 0;
        const res = await call(withWallet, tool, limit === undefined ? {} : { limit });
        assert.equal(res.isError, false, res.text);
        assert.deepEqual(api.requests.map((r) => r.query), [query], `${tool} ${limit}`);
      }
    }
  });

  it('top_traders: default 10, at most 50, sort pnl and order desc always', async () => {
    const cases = [
      [{}, 'sort=pnl&order=desc&limit=10'],
      [{ limit: 50 }, 'sort=pnl&order=desc&limit=50'],
      [{ limit: 51 }, 'sort=pnl&order=desc&limit=50'],
      [{ limit: 0 }, 'sort=pnl&order=desc&limit=1'],
      [{ sort: 'volume' }, 'sort=volume&order=desc&limit=10'],
      [{ sort: '' }, 'sort=&order=desc&limit=10'],
    ];
    for (const [args, query] of cases) {
      api.requests.length = 0;
      const res = await call(noWallet, 'top_traders', args);
      assert.equal(res.isError, false, res.text);
      assert.deepEqual(api.requests.map((r) => [r.path, r.query]), [['/traders', query]]);
    }
  });

  it('get_positions: default 50, at most 100', async () => {
    const cases = [[undefined, 'limit=50'], [0, 'limit=1'], [100, 'limit=100'], [500, 'limit=100']];
    for (const [limit, query] of cases) {
      api.requests.length = 0;
      const res = await call(withWallet, 'get_positions', limit === undefined ? {} : { limit });
      assert.equal(res.isError, false, res.text);
      assert.deepEqual(apiUrls(), [`/positions?trader=${WALLET}&${query}`]);
    }
  });
});

describe('query pairs', () => {
  it('list_markets sends present arguments in order, unchanged and form-urlencoded', async () => {
    const cases = [
      [{ offset: 0 }, 'limit=20&offset=0'],
      [{}, 'limit=20'],
      [{ state: 'open,settled' }, 'limit=20&state=open%2Csettled'],
      [{ state: '' }, 'limit=20&state='],
      [{ offset: 10, order: 'volume', period: '1h', state: 'open', limit: 5 },
        'limit=5&state=open&period=1h&order=volume&offset=10'],
      [{ state: ' Open ', period: 'a b&c=d' }, 'limit=20&state=+Open+&period=a+b%26c%3Dd'],
    ];
    for (const [args, query] of cases) {
      api.requests.length = 0;
      const res = await call(noWallet, 'list_markets', args);
      assert.equal(res.isError, false, res.text);
      assert.deepEqual(api.requests.map((r) => [r.path, r.query]), [['/markets', query]]);
    }
  });

  it('list_trades sends limit, market, trader, from, to in that order', async () => {
    const res = await call(withWallet, 'list_trades', {
      to: 1700000999, from: 0, trader: OTHER_LOWER, market: `${MARKET},0xdead`, limit: 7,
    });
    assert.equal(res.isError, false, res.text);
    assert.deepEqual(apiUrls(), [
      `/trades?limit=7&market=${MARKET}%2C0xdead&trader=${OTHER}&from=0&to=1700000999`,
    ]);
  });

  it('list_trades writes the largest from and to in plain decimal', async () => {
    const answer = withWallet.answerFor('big');
    withWallet.sendLine('{"jsonrpc":"2.0","id":"big","method":"tools/call","params":{"name":'
      + '"list_trades","arguments":{"from":18446744073709551615,"to":4294967296}}}');
    const res = toolText(await answer);
    assert.equal(res.isError, false, res.text);
    assert.deepEqual(apiUrls(), ['/trades?limit=20&from=18446744073709551615&to=4294967296']);
  });

  it('get_positions sends trader and limit always, then market and state', async () => {
    const res = await call(noWallet, 'get_positions', {
      state: 'open', market: MARKET, trader: ` ${OTHER_LOWER}\t`,
    });
    assert.equal(res.isError, false, res.text);
    assert.deepEqual(apiUrls(), [`/positions?trader=${OTHER}&limit=50&market=${MARKET}&state=open`]);
  });

  it('get_pnl_history sends range, 1w by default and empty when given empty', async () => {
    const cases = [[{}, 'range=1w'], [{ range: '' }, 'range='], [{ range: '1m' }, 'range=1m']];
    for (const [args, query] of cases) {
      api.requests.length = 0;
      const res = await call(withWallet, 'get_pnl_history', args);
      assert.equal(res.isError, false, res.text);
      assert.deepEqual(apiUrls(), [`/traders/${WALLET}/pnl-history?${query}`]);
    }
  });

  it('get_trader_stats reads the trader path without a query', async () => {
    const res = await call(withWallet, 'get_trader_stats', { address: OTHER_LOWER });
    assert.equal(res.isError, false, res.text);
    assert.deepEqual(api.requests.map((r) => [r.path, r.query]), [[`/traders/${OTHER}`, null]]);
  });
});

describe('wallet arguments', () => {
  it('list_trades resolves a present trader; me, blank and empty mean the configured wallet', async () => {
    for (const trader of [' me ', 'me', '', '   ']) {
      api.requests.length = 0;
      const res = await call(withWallet, 'list_trades', { trader });
      assert.equal(res.isError, false, res.text);
      assert.deepEqual(apiUrls(), [`/trades?limit=20&trader=${WALLET}`], JSON.stringify(trader));
    }
  });

  it('list_trades without trader needs no wallet, also when hosted', async () => {
    for (const res of [await call(noWallet, 'list_trades', {}), await hostedCall('list_trades', {})]) {
      assert.equal(res.isError, false, res.text);
    }
    assert.deepEqual(apiUrls(), ['/trades?limit=20', '/trades?limit=20']);
  });

  it('malformed addresses are refused before any request', async () => {
    const cases = [
      ['list_trades', { trader: 'Me' }, 'Me is not a wallet address'],
      ['get_positions', { trader: ' 0x1234 ' }, '0x1234 is not a wallet address'],
      ['get_trader_stats', { address: 'ME' }, 'ME is not a wallet address'],
      ['get_pnl_history', { address: `${OTHER_LOWER}0` }, `${OTHER_LOWER}0 is not a wallet address`],
    ];
    for (const [tool, args, text] of cases) {
      assert.deepEqual(await call(withWallet, tool, args), { text, isError: true }, tool);
    }
    assert.deepEqual(apiUrls(), []);
  });

  it('the configured wallet is wanted but none is set: the message of the mode, no request', async () => {
    const cases = [
      ['list_trades', { trader: 'me' }],
      ['get_positions', {}],
      ['get_positions', { trader: ' ' }],
      ['get_trader_stats', {}],
      ['get_trader_stats', undefined],
      ['get_pnl_history', { range: '1d' }],
      ['get_pnl_history', { address: 'me' }],
    ];
    for (const [tool, args] of cases) {
      assert.deepEqual(await call(noWallet, tool, args), { text: LOCAL_NO_WALLET, isError: true }, tool);
      assert.deepEqual(await hostedCall(tool, args), { text: HOSTED_NO_WALLET, isError: true }, tool);
    }
    assert.deepEqual(apiUrls(), []);
  });

  it('a lower-case address is sent in checksum form, hosted too', async () => {
    const res = [
      await hostedCall('get_positions', { trader: OTHER_LOWER }),
      await hostedCall('get_trader_stats', { address: OTHER_LOWER.toUpperCase().replace('0X', '0x') }),
      await hostedCall('get_pnl_history', { address: OTHER_LOWER.slice(2) }),
    ];
    for (const r of res) assert.equal(r.isError, false, r.text);
    assert.deepEqual(apiUrls(), [
      `/positions?trader=${OTHER}&limit=50`,
      `/traders/${OTHER}`,
      `/traders/${OTHER}/pnl-history?range=1w`,
    ]);
  });
});

describe('answers and errors', () => {
  it('the API answer is shown with sorted keys and the answer number form', async () => {
    apiHandler = () => ({
      headers: { 'content-type': 'application/json' },
      body: '{"z": 1, "A": [1.50, 1e2, 0.000001, -3], "a": {"y": null, "b": "x/\\u00e9"}, "e": {}, "f": []}',
    });
    const res = await call(noWallet, 'top_traders', {});
    assert.deepEqual(res, {
      isError: false,
      text: '{\n  "A": [\n    1.5,\n    100.0,\n    1e-6,\n    -3\n  ],\n  "a": {\n    "b": "x/\u00e9",\n'
        + '    "y": null\n  },\n  "e": {},\n  "f": [],\n  "z": 1\n}',
    });
  });

  it('answers that are not objects pass through', async () => {
    for (const body of [[], [{ id: 1 }], 'text', 42, null]) {
      apiHandler = () => ({ body: JSON.stringify(body), headers: { 'content-type': 'application/json' } });
      const res = await call(noWallet, 'list_markets', {});
      assert.deepEqual(res, { isError: false, text: JSON.stringify(body, null, 2) });
    }
  });

  it('data-API errors are returned unchanged', async () => {
    const cases = [
      [{ status: 404, body: 'no such trader' }, 'API returned 404 Not Found: no such trader'],
      [{ status: 500, body: '' }, 'API returned 500 Internal Server Error: '],
      [{ status: 503, body: '{"b": 1, "a": 2}' }, 'API returned 503 Service Unavailable: {"b": 1, "a": 2}'],
    ];
    for (const [answer, text] of cases) {
      apiHandler = () => answer;
      for (const [tool, args] of [['list_trades', {}], ['get_market', { market: MARKET }],
        ['get_positions', {}], ['get_pnl_history', {}], ['get_trader_stats', {}],
        ['top_traders', {}], ['list_markets', {}]]) {
        assert.deepEqual(await call(withWallet, tool, args), { text, isError: true }, tool);
      }
    }
    apiHandler = () => ({ body: 'not json' });
    const bad = await call(withWallet, 'list_trades', {});
    assert.equal(bad.isError, true);
    assert.match(bad.text, /^bad API response: /);
  });
});

describe('get_market', () => {
  const idsText = `"outcome_ids": {\n    "down": "${DOWN_ID}",\n    "up": "${UP_ID}"\n  }`;

  it('reads the market by its lower-case id and adds the outcome ids, replacing any', async () => {
    apiHandler = () => ({
      headers: { 'content-type': 'application/json' },
      body: '{"title": "BTC", "outcome_ids": {"up": "stale", "yes": 1}, "A": 2.0}',
    });
    const res = await call(noWallet, 'get_market', { market: ` 0X${MARKET.slice(2).toUpperCase()}\t` });
    assert.deepEqual(res, {
      isError: false,
      text: `{\n  "A": 2.0,\n  ${idsText},\n  "title": "BTC"\n}`,
    });
    assert.deepEqual(api.requests.map((r) => [r.path, r.query]), [[`/markets/${MARKET}`, null]]);
  });

  it('a null answer becomes an object holding only the outcome ids', async () => {
    apiHandler = () => ({ body: 'null', headers: { 'content-type': 'application/json' } });
    const res = await hostedCall('get_market', { market: MARKET });
    assert.deepEqual(res, { isError: false, text: `{\n  ${idsText}\n}` });
  });

  it('an answer that is not an object is passed on unchanged', async () => {
    for (const body of [['a', 1], 'market', 7, false]) {
      apiHandler = () => ({ body: JSON.stringify(body), headers: { 'content-type': 'application/json' } });
      const res = await call(noWallet, 'get_market', { market: MARKET });
      assert.deepEqual(res, { isError: false, text: JSON.stringify(body, null, 2) });
    }
  });

  it('a malformed market id is refused with the argument as received, before any request', async () => {
    for (const market of [' 0x12 ', `${MARKET}0`, MARKET.slice(0, -1), '', `${MARKET.slice(0, -1)}g`]) {
      const res = await call(noWallet, 'get_market', { market });
      assert.deepEqual(res, {
        isError: true, text: `${market} is not a market address (0x + 64 hex characters)`,
      });
    }
    assert.deepEqual(apiUrls(), []);
  });
});

describe('get_status', () => {
  it('reports each probe: error status with JSON, plain text, and JSON', async () => {
    apiHandler = (r) => {
      if (r.path === '/health') return { status: 503, body: { status: 'down', reason: 'db' } };
      if (r.path === '/health/settlement') return { body: 'OK', headers: { 'content-type': 'text/plain' } };
      return { status: 201, body: { lag: 0.5 } };
    };
    const res = await call(noWallet, 'get_status');
    assert.deepEqual(res, {
      isError: false,
      text: '{\n'
        + '  "api": {\n    "details": {\n      "reason": "db",\n      "status": "down"\n    },\n'
        + '    "healthy": false\n  },\n'
        + '  "live_trades": {\n    "details": {\n      "lag": 0.5\n    },\n    "healthy": true\n  },\n'
        + '  "settlement": {\n    "details": null,\n    "healthy": true\n  }\n'
        + '}',
    });
    // The probes run at the same time: they may arrive in any order.
    assert.deepEqual(api.requests.map((r) => [r.method, r.url]).sort(),
      [['GET', '/health'], ['GET', '/health/settlement'], ['GET', '/health/trades-live']]);
  });

  it('sends the three probes at the same time', async () => {
    // Each probe is held until all three have arrived; probes sent one after another would
    // each wait out the 3 s and be answered 500.
    let arrived = 0;
    let allThere;
    const together = new Promise((resolve) => { allThere = resolve; });
    apiHandler = async () => {
      arrived += 1;
      if (arrived === 3) allThere(true);
      const met = await Promise.race([together, new Promise((r) => setTimeout(() => r(false), 3000))]);
      return met ? { body: { ok: true } } : { status: 500, body: { ok: false } };
    };
    const res = await call(noWallet, 'get_status');
    assert.equal(res.isError, false, res.text);
    const parsed = JSON.parse(res.text);
    assert.deepEqual(Object.keys(parsed), ['api', 'live_trades', 'settlement']);
    for (const probe of Object.values(parsed)) assert.deepEqual(probe, { details: { ok: true }, healthy: true });
  });

  it('a body over the 8 MiB cap is judged by its status, without details', async () => {
    const big = `[${'0,'.repeat(4 << 20)}0]`;  // 8 MiB and 3 bytes of valid JSON
    const cases = [
      ['declared length', 200, {}, true],
      ['chunked', 200, { 'transfer-encoding': 'chunked' }, true],
      ['declared length, error status', 503, {}, false],
    ];
    for (const [name, status, headers, healthy] of cases) {
      apiHandler = () => ({ status, body: big, headers: { 'content-type': 'application/json', ...headers } });
      const res = await call(noWallet, 'get_status');
      assert.equal(res.isError, false, res.text);
      const parsed = JSON.parse(res.text);
      for (const probe of Object.values(parsed)) assert.deepEqual(probe, { details: null, healthy }, name);
    }
  });

  it('a 404 with an HTML body is unhealthy without details; hosted mode works too', async () => {
    apiHandler = () => ({ status: 404, body: '<html>nope</html>', headers: { 'content-type': 'text/html' } });
    const res = await hostedCall('get_status');
    assert.equal(res.isError, false);
    const parsed = JSON.parse(res.text);
    for (const name of ['api', 'live_trades', 'settlement']) {
      assert.deepEqual(parsed[name], { details: null, healthy: false });
    }
  });

  it('a body that breaks off is judged by its status, without details', async () => {
    // A raw server: the head promises 100 bytes, 10 arrive, then the connection is cut.
    const cut = net.createServer((socket) => {
      socket.once('data', () => {
        socket.write('HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789', () => socket.destroy());
      });
    });
    await new Promise((resolve) => cut.listen(0, '127.0.0.1', resolve));
    const server = startStdio({ ZOLVA_API_URL: `http://127.0.0.1:${cut.address().port}` });
    try {
      await server.initialize();
      const res = await call(server, 'get_status');
      assert.equal(res.isError, false, res.text);
      const parsed = JSON.parse(res.text);
      for (const name of ['api', 'live_trades', 'settlement']) {
        assert.deepEqual(parsed[name], { details: null, healthy: true });
      }
    } finally {
      await server.close();
      await new Promise((resolve) => cut.close(resolve));
    }
  });

  it('an unreachable API gives three errors and the tool still succeeds', async () => {
    const server = startStdio({ ZOLVA_API_URL: 'http://127.0.0.1:9' });
    try {
      await server.initialize();
      const res = await call(server, 'get_status');
      assert.equal(res.isError, false, res.text);
      const parsed = JSON.parse(res.text);
      assert.deepEqual(Object.keys(parsed), ['api', 'live_trades', 'settlement']);
      for (const probe of Object.values(parsed)) {
        assert.deepEqual(Object.keys(probe), ['error', 'healthy']);
        assert.equal(probe.healthy, false);
        assert.match(probe.error, /^unreachable: \S/);
      }
      assert.match(res.text, /^\{\n {2}"api": \{\n {4}"error": "unreachable: /);
    } finally {
      await server.close();
    }
  });
});

describe('get_order_book', () => {
  const book = {
    bids: [
      { price: '0.5', size: '1500000', orders: 4 },
      { price: 0.45, size: '1' },
      { price: '0.4', size: 'abc' },
      { price: '0.35', size: '' },
      { price: '0.3' },
      { price: '0.25', size: 2000000 },
      'level',
      { price: '0.2', size: 'inf' },
    ],
    asks: [],
    market: 'ignored',
  };
  const prices = { best_bid: '0.5', best_ask: 0.55, mid: '0.525', spread: '0.05' };

  it('merges book and prices into the answer, levels in whole tokens', async () => {
    clobHandler = (r) => ({ body: r.path === '/v1/book' ? book : prices });
    const res = await call(noWallet, 'get_order_book', { market: MARKET, outcome: ' DOWN ' });
    const level = (price, tokens) => `    {\n      "price": ${price},\n      "tokens": ${tokens}\n    }`;
    assert.deepEqual(res, {
      isError: false,
      text: '{\n  "asks": [],\n  "best_ask": 0.55,\n  "best_bid": "0.5",\n  "bids": [\n'
        + [level('"0.5"', '1.5'), level('0.45', '1e-6'), level('"0.4"', '0.0'), level('"0.35"', '0.0'),
          level('"0.3"', '0.0'), level('"0.25"', '0.0'), level('null', '0.0'), level('"0.2"', 'null')]
          .join(',\n')
        + '\n  ],\n  "mid": "0.525",\n  "outcome": "down"\n}',
    });
    assert.deepEqual(clob.requests.map((r) => [r.method, r.path, r.query]), [
      ['GET', '/v1/book', `asset_id=${DOWN_ID}`],
      ['GET', '/v1/prices', `asset_id=${DOWN_ID}`],
    ]);
  });

  it('the outcome picks the token: absent and yes are up, no and DOWN are down', async () => {
    const cases = [[undefined, UP_ID, 'up'], ['Yes', UP_ID, 'up'], ['no', DOWN_ID, 'down'],
      [' DOWN ', DOWN_ID, 'down'], ['UP', UP_ID, 'up']];
    for (const [outcome, assetId, name] of cases) {
      clob.requests.length = 0;
      const args = outcome === undefined ? { market: MARKET } : { market: MARKET, outcome };
      const res = await hostedCall('get_order_book', args);
      assert.equal(res.isError, false, res.text);
      assert.equal(JSON.parse(res.text).outcome, name);
      assert.deepEqual(clob.requests.map((r) => r.query), [`asset_id=${assetId}`, `asset_id=${assetId}`]);
    }
  });

  it('answers of unexpected shapes give null members', async () => {
    const cases = [
      [{ bids: {} }, ['x'], { asks: null, best_ask: null, best_bid: null, bids: null, mid: null }],
      [[], { best_bid: 1 }, { asks: null, best_ask: null, best_bid: 1, bids: null, mid: null }],
      [{ bids: [] }, { best_ask: '0.6', mid: null }, { asks: null, best_ask: '0.6', best_bid: null, bids: [], mid: null }],
    ];
    for (const [bookAnswer, pricesAnswer, expected] of cases) {
      clobHandler = (r) => ({ body: r.path === '/v1/book' ? bookAnswer : pricesAnswer });
      const res = await call(noWallet, 'get_order_book', { market: MARKET });
      assert.equal(res.isError, false, res.text);
      assert.deepEqual(JSON.parse(res.text), { ...expected, outcome: 'up' });
    }
  });

  it('a failing book request ends the tool without asking for prices', async () => {
    clobHandler = () => ({ status: 400, body: '{"error": "bad asset", "code": 7}' });
    assert.deepEqual(await call(noWallet, 'get_order_book', { market: MARKET }), {
      isError: true, text: 'order book returned 400 Bad Request: {"code":7,"error":"bad asset"}',
    });
    assert.deepEqual(clob.requests.map((r) => r.path), ['/v1/book']);
  });

  it('a failing prices request ends the tool with its error', async () => {
    clobHandler = (r) => (r.path === '/v1/book' ? { body: book } : { status: 502, body: '<html>bad gateway</html>' });
    assert.deepEqual(await call(noWallet, 'get_order_book', { market: MARKET }), {
      isError: true, text: 'bad order book response: error decoding response body',
    });
    assert.deepEqual(clob.requests.map((r) => r.path), ['/v1/book', '/v1/prices']);
  });

  it('argument errors come first, the market before the outcome, and send nothing', async () => {
    const cases = [
      [{ market: ' 0x12 ', outcome: 'sideways' }, ' 0x12  is not a market address (0x + 64 hex characters)'],
      [{ market: MARKET, outcome: ' Up! ' }, 'unknown outcome up!: use up or down'],
      [{ market: MARKET, outcome: '' }, 'unknown outcome : use up or down'],
    ];
    for (const [args, text] of cases) {
      assert.deepEqual(await call(noWallet, 'get_order_book', args), { text, isError: true });
    }
    assert.deepEqual(clob.requests, []);
  });
});
