// place_order against a fake order service: argument checks before any connection, the exact
// "submit_order" message and its signature, the answer wait, the event gathering with its
// window and quiet end, refusals, and the session closed after every round trip.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_ADDRESS } from './lib/typed_data.mjs';
import { orderSigner, sleep } from './lib/fake_order_service.mjs';
import {
  MARKET, NOT_MARKET, NO_WALLET, READ_ONLY, assertAuthenticateText, assertClosedCleanly, expectedOrderText,
  onOrder, orderIdOf, pretty, requestMillis, sendSteps, startTrading,
} from './lib/trading_fixture.mjs';

const ORDER = { market: MARKET, outcome: 'up', side: 'buy', shares: 10, price: 0.1 };
const ORDER_ID = orderIdOf(0xfeed);
const unixSeconds = (ms) => Math.floor(ms / 1000);

// The answer's members that execute_order adds, as they stand at the end of the text.
const tail = ({ outcome, price, shares, usdc }) =>
  `  "orderId": "${ORDER_ID}",\n  "outcome": "${outcome}",\n  "price": ${price},\n  "shares": ${shares},\n  "usdc": ${usdc}\n}`;

// The expected answer: the events as received (rendered sorted), why the gathering ended early
// (when it did), the order id, and the tail.
const answerText = (events, added, ended) => {
  const head = pretty(ended === undefined ? { events } : { events, gathering_ended: ended });
  return `${head.slice(0, -2)},\n${tail(added)}`;
};
const BUY_10 = { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' };
const MAYBE_PLACED = '; the order may have reached the exchange: check the open orders and the order history before placing it again';

describe('place_order refuses bad arguments before opening any connection', () => {
  let t;
  before(async () => { t = await startTrading({ env: { ZOLVA_MAX_ORDER_USD: undefined } }); });
  after(async () => { await t.stop(); });

  const CASES = [
    [{ side: 'bid' }, 'unknown side bid: use buy or sell'],
    [{ side: ' SELL x ' }, 'unknown side sell x: use buy or sell'],
    [{ side: '' }, 'unknown side : use buy or sell'],
    [{ time_in_force: ' GTC' }, 'unknown time_in_force  gtc: use gtc, gtd, fak or fok'],
    [{ time_in_force: 'Day' }, 'unknown time_in_force day: use gtc, gtd, fak or fok'],
    [{ time_in_force: 'GTD' }, 'gtd orders need expires_in_seconds'],
    [{ time_in_force: 'gtd', expires_in_seconds: null }, 'gtd orders need expires_in_seconds'],
    [{ market: ' 0x12 ' }, ` 0x12 ${NOT_MARKET}`],
    [{ market: `${MARKET}a` }, `${MARKET}a${NOT_MARKET}`],
    [{ market: MARKET.slice(0, -1) }, `${MARKET.slice(0, -1)}${NOT_MARKET}`],
    [{ outcome: 'Up!' }, 'unknown outcome up!: use up or down'],
    [{ outcome: '  ' }, 'unknown outcome : use up or down'],
    [{ price: 1 }, 'price 1 must be between 0.0025 and 0.9975 in steps of 0.0025'],
    [{ price: 0 }, 'price 0 must be between 0.0025 and 0.9975 in steps of 0.0025'],
    [{ price: 0.00125 }, 'price 0.00125 must be between 0.0025 and 0.9975 in steps of 0.0025'],
    [{ price: 0.5001 }, 'price 0.5001 must be between 0.0025 and 0.9975 in steps of 0.0025'],
    [{ price: -0.5 }, 'price -0.5 must be between 0.0025 and 0.9975 in steps of 0.0025'],
    [{ shares: 0 }, 'shares must be at least 1'],
    [{ shares: 9 }, 'order is worth 0.9 USDC, the minimum is 1 USDC'],
    [{ shares: 9, side: 'sell' }, 'order is worth 0.9 USDC, the minimum is 1 USDC'],
    [{ shares: 1, price: 0.0025, side: 'sell' }, 'order is worth 0.0025 USDC, the minimum is 1 USDC'],
    [{ shares: 201, price: 0.5 }, 'order is worth 100.5 USDC, above the limit of 100 USDC (ZOLVA_MAX_ORDER_USD)'],
    [{ shares: 300, price: 0.5 }, 'order is worth 150 USDC, above the limit of 100 USDC (ZOLVA_MAX_ORDER_USD)'],
    // The checks in their order: the first failing one speaks.
    [{ side: 'x', time_in_force: 'bad', market: 'bad', outcome: 'bad', price: 2, shares: 0 }, 'unknown side x: use buy or sell'],
    [{ time_in_force: 'bad', market: 'bad', outcome: 'bad', price: 2, shares: 0 }, 'unknown time_in_force bad: use gtc, gtd, fak or fok'],
    [{ time_in_force: 'gtd', market: 'bad', outcome: 'bad', price: 2, shares: 0 }, 'gtd orders need expires_in_seconds'],
    [{ market: 'bad', outcome: 'bad', price: 2, shares: 0 }, `bad${NOT_MARKET}`],
    [{ outcome: 'bad', price: 2, shares: 0 }, 'unknown outcome bad: use up or down'],
    [{ price: 2, shares: 0 }, 'price 2 must be between 0.0025 and 0.9975 in steps of 0.0025'],
  ];

  for (const [args, text] of CASES) {
    test(`${JSON.stringify(args)} -> ${text}`, async () => {
      const r = await t.call('place_order', { ...ORDER, ...args });
      assert.deepEqual({ text: r.text, isError: r.isError }, { text, isError: true });
      assert.equal(r.tcp, 0, 'a refused order must not connect');
    });
  }

  test('the value is worked out without loss of range', async () => {
    const value = String(Number(18446744073709551615n * 399n * 2500n) / 1e6);
    const r = await t.callRaw('place_order',
      `{"market":"${MARKET}","outcome":"up","side":"buy","shares":18446744073709551615,"price":0.9975}`);
    assert.deepEqual(r, {
      text: `order is worth ${value} USDC, above the limit of 100 USDC (ZOLVA_MAX_ORDER_USD)`, isError: true,
    });
  });

  test('a sell whose token amount does not fit 64 bits and a gtd expiration beyond 64 bits are refused', async () => {
    const sell = await t.callRaw('place_order',
      `{"market":"${MARKET}","outcome":"up","side":"sell","shares":18446744073709552,"price":0.5}`);
    assert.equal(sell.isError, true, sell.text);
    const gtd = await t.callRaw('place_order',
      `{"market":"${MARKET}","outcome":"up","side":"buy","shares":10,"price":0.1,"time_in_force":"gtd",`
      + '"expires_in_seconds":18446744073709551615}');
    assert.equal(gtd.isError, true, gtd.text);
    assert.equal(t.service.tcpConnections, 0);
  });

  test('nothing reached the fake order service', () => {
    assert.equal(t.service.tcpConnections, 0);
    assert.equal(t.service.requests.length, 0);
  });
});

describe('place_order settings', () => {
  test('read-only mode refuses before the wallet test and before any argument', async () => {
    // The switch's words count in any letter case: TRUE once let every writing tool act.
    for (const [wallet, value] of [[true, 'TRUE'], [false, 'true']]) {
      const t = await startTrading({ wallet, env: { ZOLVA_READ_ONLY: value } });
      try {
        const r = await t.call('place_order', { ...ORDER, side: 'x', market: 'bad', shares: 0 });
        assert.deepEqual([r.text, r.isError, r.tcp], [READ_ONLY, true, 0]);
      } finally {
        await t.stop();
      }
    }
  });

  test('without a wallet a bad side is not reported', async () => {
    const t = await startTrading({ wallet: false });
    try {
      const r = await t.call('place_order', { ...ORDER, side: 'x' });
      assert.deepEqual([r.text, r.isError, r.tcp], [NO_WALLET, true, 0]);
    } finally {
      await t.stop();
    }
  });

  test('ZOLVA_MAX_ORDER_USD sets the buy limit; sells have none', async () => {
    const t = await startTrading({ env: { ZOLVA_MAX_ORDER_USD: '2.5' } });
    try {
      const buy = await t.call('place_order', { ...ORDER, shares: 10, price: 0.3 });
      assert.deepEqual([buy.text, buy.isError, buy.tcp],
        ['order is worth 3 USDC, above the limit of 2.5 USDC (ZOLVA_MAX_ORDER_USD)', true, 0]);
      const sell = await t.call('place_order', { ...ORDER, side: 'sell', shares: 1000, price: 0.9975 });
      assert.equal(sell.isError, false, sell.text);
      assert.equal(sell.connections.length, 1);
      t.service.assertScriptsPassed();
    } finally {
      await t.stop();
    }
  });

  test('a limit that is not a number refuses every buy before connecting; inf is no limit', async () => {
    for (const [limit, text, tcp] of [
      ['nan', 'order is worth 3 USDC, above the limit of 0 USDC (ZOLVA_MAX_ORDER_USD)', 0],
      ['-NaN', 'order is worth 3 USDC, above the limit of 0 USDC (ZOLVA_MAX_ORDER_USD)', 0],
      ['inf', null, 1],
    ]) {
      const t = await startTrading({ env: { ZOLVA_MAX_ORDER_USD: limit } });
      try {
        const buy = await t.call('place_order', { ...ORDER, shares: 10, price: 0.3 });
        if (text === null) assert.equal(buy.isError, false, buy.text);
        else assert.deepEqual([buy.text, buy.isError], [text, true]);
        assert.equal(buy.tcp, tcp, limit);
      } finally {
        await t.stop();
      }
    }
  });
});

describe('place_order round trips', () => {
  let t;
  let respond;  // the current test's answer to the order
  before(async () => {
    t = await startTrading({ script: onOrder((conn, m, f) => respond(conn, m, f)) });
  });
  after(async () => { await t.stop(); });

  // Places an order; returns the call with its one connection and its "submit_order" frame.
  async function place(args, answer) {
    respond = answer;
    const r = await t.call('place_order', args);
    assert.equal(r.connections.length, 1, `connections: ${r.connections.length} (${r.text})`);
    const conn = r.connections[0];
    const order = conn.frames.find((f) => f.text.includes('"submit_order"'));
    return { ...r, conn, order: order && { ...order, json: JSON.parse(order.text) } };
  }

  const acceptThen = (...events) => async (conn, m) => {
    conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
    await sendSteps(conn, events);
  };

  test('a buy of 10 at 0.1: the exact messages, a valid signature, the answer and the close', async () => {
    const event = { type: 'canceled', orderId: ORDER_ID, z: 1, a: { y: true, b: null } };
    const r = await place({ ...ORDER, side: ' Buy ', expires_in_seconds: 999 }, acceptThen([0, event]));
    assert.equal(r.isError, false, r.text);
    assert.equal(r.text, answerText([event], { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' }));
    const texts = r.conn.frames.filter((f) => !f.binary);
    assert.equal(texts.length, 2, 'authenticate and submit_order only');
    assertAuthenticateText({ ...texts[0], json: JSON.parse(texts[0].text) }, r.window);
    assert.equal(r.order.text, expectedOrderText(r.order, {
      market: MARKET, outcome: '0x00', side: 'buy', timeInForce: 'gtc', makerAmount: 1000000, takerAmount: 10000000,
      expiration: 0,
    }));
    const authMs = requestMillis(JSON.parse(texts[0].text).requestId, 'auth', 1, r.window);
    assert.ok(requestMillis(r.order.json.requestId, 'order', 2, r.window) >= authMs);
    assert.equal(orderSigner(r.order.json), TEST_ADDRESS);
    await assertClosedCleanly(r.conn);
  });

  const VARIANTS = [
    {
      what: 'a sell of 10 at 0.1, down, fak: amounts exchanged, expiring in 60 s',
      args: { side: 'sell', outcome: ' DOWN ', time_in_force: 'fak', expires_in_seconds: 5 },
      sent: { side: 'sell', outcome: '0x01', timeInForce: 'fak', makerAmount: 10000000, takerAmount: 1000000, expiresIn: 60 },
      added: { outcome: 'down', price: 0.1, shares: 10, usdc: '1.0' },
    },
    {
      what: 'IOC in capitals is sent as fak',
      args: { outcome: 'no', time_in_force: 'IOC' },
      sent: { side: 'buy', outcome: '0x01', timeInForce: 'fak', makerAmount: 1000000, takerAmount: 10000000, expiresIn: 60 },
      added: { outcome: 'down', price: 0.1, shares: 10, usdc: '1.0' },
    },
    {
      what: 'fok expires in 60 s whatever expires_in_seconds says',
      args: { outcome: 'YES', time_in_force: 'Fok', expires_in_seconds: 3600 },
      sent: { side: 'buy', outcome: '0x00', timeInForce: 'fok', makerAmount: 1000000, takerAmount: 10000000, expiresIn: 60 },
      added: { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' },
    },
    {
      what: 'gtd with 300 s expires 300 s after the current second',
      args: { time_in_force: 'gtd', expires_in_seconds: 300 },
      sent: { side: 'buy', outcome: '0x00', timeInForce: 'gtd', makerAmount: 1000000, takerAmount: 10000000, expiresIn: 300 },
      added: { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' },
    },
    {
      what: '40 at 0.0875 (35 ticks)',
      args: { shares: 40, price: 0.0875 },
      sent: { side: 'buy', outcome: '0x00', timeInForce: 'gtc', makerAmount: 3500000, takerAmount: 40000000, expiresIn: null },
      added: { outcome: 'up', price: 0.08750000000000001, shares: 40, usdc: '3.5' },
    },
    {
      what: 'a buy of 200 at 0.5 is worth exactly the default limit',
      args: { shares: 200, price: 0.5 },
      sent: { side: 'buy', outcome: '0x00', timeInForce: 'gtc', makerAmount: 100000000, takerAmount: 200000000, expiresIn: null },
      added: { outcome: 'up', price: 0.5, shares: 200, usdc: '100.0' },
    },
    {
      what: 'a large sell at 0.9975 has no upper limit',
      args: { side: 'sell', shares: 5000000, price: 0.9975 },
      sent: { side: 'sell', outcome: '0x00', timeInForce: 'gtc', makerAmount: 5000000000000, takerAmount: 4987500000000, expiresIn: null },
      added: { outcome: 'up', price: 0.9975, shares: 5000000, usdc: '4987500.0' },
    },
  ];

  for (const v of VARIANTS) {
    test(v.what, async () => {
      const event = { orderId: ORDER_ID, type: 'rejected' };
      const r = await place({ ...ORDER, ...v.args }, acceptThen([0, event]));
      assert.equal(r.isError, false, r.text);
      assert.equal(r.text, answerText([event], v.added));
      const expiration = r.order.json.order.expiration;
      if (v.sent.expiresIn === null) {
        assert.equal(expiration, 0);
      } else {
        assert.ok(expiration >= unixSeconds(r.window.from) + v.sent.expiresIn
          && expiration <= unixSeconds(r.window.to) + v.sent.expiresIn, `expiration ${expiration}`);
      }
      assert.equal(r.order.text, expectedOrderText(r.order, { market: MARKET, ...v.sent, expiration }));
      assert.equal(orderSigner(r.order.json), TEST_ADDRESS);
      await assertClosedCleanly(r.conn);
    });
  }

  test('two identical orders differ in salt and signature', async () => {
    const answer = acceptThen([0, { orderId: ORDER_ID, type: 'canceled' }]);
    const first = await place(ORDER, answer);
    const second = await place(ORDER, answer);
    const [a, b] = [first.order.json.order, second.order.json.order];
    assert.notEqual(a.settlementOrder.salt, b.settlementOrder.salt);
    assert.notEqual(a.signature, b.signature);
    assert.equal(orderSigner(second.order.json), TEST_ADDRESS);
  });

  const REFUSALS = [
    {
      what: 'a string error is quoted alone',
      answer: (id) => ({ type: 'rejected', requestId: id, error: 'insufficient balance', code: 7 }),
      text: () => 'order not accepted: insufficient balance',
    },
    {
      what: 'without an error the whole answer is quoted compactly with sorted keys',
      answer: (id) => ({ type: 'rejected', requestId: id, z: { b: 1.5, a: [null, true] }, code: 7 }),
      text: (id) => `order not accepted: {"code":7,"requestId":"${id}","type":"rejected","z":{"a":[null,true],"b":1.5}}`,
    },
    {
      what: 'a non-string error counts as none',
      answer: (id) => ({ type: 'rejected', requestId: id, error: 5 }),
      text: (id) => `order not accepted: {"error":5,"requestId":"${id}","type":"rejected"}`,
    },
    {
      what: 'an answer without a type is a refusal',
      answer: (id) => ({ requestId: id, orderId: ORDER_ID }),
      text: (id) => `order not accepted: {"orderId":"${ORDER_ID}","requestId":"${id}"}`,
    },
    {
      what: 'a type that is not the text accepted is a refusal',
      answer: (id) => ({ requestId: id, type: 'Accepted', orderId: ORDER_ID, error: 'case matters' }),
      text: () => 'order not accepted: case matters',
    },
  ];

  for (const c of REFUSALS) {
    test(`refused order: ${c.what}; the session is closed`, async () => {
      let requestId;
      const r = await place(ORDER, async (conn, m) => {
        requestId = m.requestId;
        conn.send(c.answer(m.requestId));
      });
      assert.deepEqual({ text: r.text, isError: r.isError }, { text: c.text(requestId), isError: true });
      await assertClosedCleanly(r.conn);
    });
  }

  test('answers to other requests, frames that are not JSON objects and early events are skipped', async () => {
    const early = { orderId: ORDER_ID, type: 'placed', early: true };
    const placed = { orderId: ORDER_ID, type: 'placed' };
    const canceled = { orderId: ORDER_ID, type: 'canceled', note: 'after' };
    const r = await place(ORDER, async (conn, m) => {
      conn.send({ type: 'accepted', requestId: 'order-0-2', orderId: orderIdOf(1) });
      conn.send({ type: 'rejected', error: 'no request id' });
      conn.send({ type: 'accepted', requestId: 2, orderId: orderIdOf(2) });
      conn.send('not json at all');
      conn.send('[1,2,3]');
      conn.sendBinary(Buffer.from(JSON.stringify({ type: 'accepted', requestId: m.requestId, orderId: orderIdOf(3) })));
      conn.ping('ping-1');
      conn.send(early);
      await sleep(200);
      conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
      conn.send({ type: 'placed', orderId: orderIdOf(4) });
      conn.send({ type: 'placed' });
      conn.send('{"broken":');
      conn.sendBinary(Buffer.from(JSON.stringify(placed)));
      conn.send(placed);
      conn.send({ orderId: ORDER_ID, type: 'partially_filled' });
      conn.send({ orderId: ORDER_ID, type: 7 });
      conn.send(canceled);
      conn.send({ orderId: ORDER_ID, type: 'trade', late: true });
    });
    assert.equal(r.isError, false, r.text);
    assert.equal(r.text, answerText(
      [placed, { orderId: ORDER_ID, type: 'partially_filled' }, { orderId: ORDER_ID, type: 7 }, canceled],
      { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' },
    ));
    assert.deepEqual(r.conn.pongs, ['ping-1']);
    await assertClosedCleanly(r.conn);
  });

  test('large frames that are not the answer are skipped like small ones', async () => {
    const event = { orderId: ORDER_ID, type: 'canceled' };
    const r = await place(ORDER, async (conn, m) => {
      conn.send('x'.repeat(1 << 20));
      conn.send({ type: 'accepted', requestId: 'order-0-9', padding: 'y'.repeat(1 << 20) });
      conn.sendBinary(Buffer.alloc(1 << 20, 7));
      conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
      conn.send({ type: 'trade', orderId: orderIdOf(5), padding: 'z'.repeat(1 << 20) });
      // An event of this order with more values than any answer holds is not read at all.
      conn.send(`{"orderId":"${ORDER_ID}","type":"placed","values":[${'0,'.repeat(600000)}0]}`);
      conn.send(event);
    });
    assert.equal(r.isError, false, r.text);
    assert.equal(r.text, answerText([event], { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' }));
    await assertClosedCleanly(r.conn);
  });

  test('an accepted answer without a string orderId gathers the events whose orderId is empty', async () => {
    const r = await place(ORDER, async (conn, m) => {
      conn.send({ type: 'accepted', requestId: m.requestId, orderId: 12 });
      conn.send({ type: 'placed', orderId: ORDER_ID });
      conn.send({ type: 'canceled', orderId: '' });
    });
    assert.equal(r.isError, false, r.text);
    assert.equal(r.text, '{\n  "events": [\n    {\n      "orderId": "",\n      "type": "canceled"\n    }\n  ],\n'
      + '  "orderId": "",\n  "outcome": "up",\n  "price": 0.1,\n  "shares": 10,\n  "usdc": 1.0\n}');
  });

  test('"placed" at 0.5 s and nothing else: the answer comes about 2 s after "accepted" with one event', async () => {
    const placed = { orderId: ORDER_ID, type: 'placed' };
    let acceptedAt;
    const r = await place(ORDER, async (conn, m) => {
      conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
      acceptedAt = Date.now();
      await sendSteps(conn, [[500, placed]]);
    });
    const gathered = r.window.to - acceptedAt;
    assert.equal(r.isError, false, r.text);
    assert.equal(r.text, answerText([placed], { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' }));
    assert.ok(gathered >= 1800, `answered ${gathered} ms after "accepted", before the quiet time`);
    assert.ok(gathered < 5500, `answered ${gathered} ms after "accepted"; the quiet end did not work`);
  });

  test('"rejected" after "placed" ends the gathering at once', async () => {
    const placed = { orderId: ORDER_ID, type: 'placed' };
    const rejected = { orderId: ORDER_ID, type: 'rejected', reason: 'self trade' };
    const trade = { orderId: ORDER_ID, type: 'trade' };
    let acceptedAt;
    const r = await place(ORDER, async (conn, m) => {
      conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
      acceptedAt = Date.now();
      // Trades keep the quiet end moving: only the early end can stop the gathering soon.
      await sendSteps(conn, [[100, placed], [200, rejected], ...Array.from({ length: 8 }, () => [800, trade])]);
    });
    const gathered = r.window.to - acceptedAt;
    assert.equal(r.isError, false, r.text);
    assert.equal(r.text, answerText([placed, rejected], { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' }));
    assert.ok(gathered < 3000, `answered ${gathered} ms after "accepted"`);
  });

  test('events of other orders neither count nor move the quiet end', async () => {
    const placed = { orderId: ORDER_ID, type: 'placed' };
    const other = { orderId: orderIdOf(0xbad), type: 'trade' };
    let acceptedAt;
    const r = await place(ORDER, async (conn, m) => {
      conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
      acceptedAt = Date.now();
      await sendSteps(conn, [[300, placed], ...Array.from({ length: 16 }, () => [400, other])]);
    });
    const gathered = r.window.to - acceptedAt;
    assert.equal(r.isError, false, r.text);
    assert.equal(r.text, answerText([placed], { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' }));
    assert.ok(gathered < 5000, `answered ${gathered} ms after "accepted"; other orders moved the quiet end`);
  });

  // Once "accepted" came, every end of the gathering answers with the order; an order that was
  // never answered is an error that says it may rest on the book.
  const placed = { orderId: ORDER_ID, type: 'placed' };
  const padded = (n, bytes) => ({ orderId: ORDER_ID, type: 'trade', n, padding: 'p'.repeat(bytes) });
  const smallEvents = Array.from({ length: 300 }, (_, n) => ({ orderId: ORDER_ID, type: 'partially_filled', n }));
  const bigEvents = Array.from({ length: 5 }, (_, n) => padded(n, 300 << 10));
  const FOUR_MIB = Buffer.from(JSON.stringify(padded(0, 4 << 20)));
  const ENDINGS = [
    {
      what: 'accepted, "placed", then a close frame 1001 "restarting"',
      script: (conn) => { conn.send(placed); conn.close(1001, 'restarting'); },
      answer: [[placed], 'exchange closed the connection: CloseFrame { code: Away, reason: "restarting" }'],
    },
    {
      what: 'accepted, "placed", then a close frame without payload',
      script: (conn) => { conn.send(placed); conn.close(); },
      answer: [[placed], 'exchange closed the connection: None'],
    },
    {
      what: 'accepted, "placed", then the TCP connection drops',
      script: async (conn) => { conn.send(placed); await sleep(200); conn.terminate(); },
      answer: [[placed], 'exchange closed the connection'],
    },
    {
      what: 'accepted, then 300 events: the first 256 are kept',
      script: (conn) => { for (const e of smallEvents) conn.send(e); },
      answer: [smallEvents.slice(0, 256), 'more than 256 events came; the rest were not gathered'],
    },
    {
      what: 'accepted, then events of 300 KiB: the three that fit in 1 MiB are kept',
      script: (conn) => { for (const e of bigEvents) conn.send(e); },
      answer: [bigEvents.slice(0, 3), 'more than 1 MiB of events came; the rest were not gathered'],
    },
    {
      what: 'accepted, "placed", then a flood of 4 MiB events',
      script: async (conn) => {
        conn.send(placed);
        for (let i = 0; i < 64 && !conn.ended; i += 1) {
          conn.ws.send(FOUR_MIB, { binary: false });
          while (conn.ws.bufferedAmount > 16 << 20 && !conn.ended) await sleep(5);
        }
      },
      answer: [[placed], 'a message of more than 2 MiB came and was not read; the rest were not gathered'],
      within: 3000,
    },
    {
      what: 'no answer, then a close frame without payload',
      accept: false,
      script: (conn) => conn.close(),
      error: `exchange closed the connection: None${MAYBE_PLACED}`,
    },
    {
      what: 'no answer, then the TCP connection drops',
      accept: false,
      script: (conn) => conn.terminate(),
      error: `exchange closed the connection${MAYBE_PLACED}`,
    },
    {
      what: 'a refusal',
      accept: false,
      script: (conn, m) => conn.send({ type: 'rejected', requestId: m.requestId, error: 'market closed' }),
      error: 'order not accepted: market closed',
    },
  ];
  for (const c of ENDINGS) {
    test(`${c.what}: ${c.error ?? 'the order is answered'}`, async () => {
      const r = await place(ORDER, async (conn, m) => {
        if (c.accept !== false) conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
        await c.script(conn, m);
      });
      if (c.error) {
        assert.deepEqual({ text: r.text, isError: r.isError }, { text: c.error, isError: true });
      } else {
        assert.equal(r.isError, false, r.text.slice(0, 300));
        assert.equal(r.text, answerText(c.answer[0], BUY_10, c.answer[1]));
        assert.ok(r.text.length < 2 << 20, `an answer of ${r.text.length} bytes`);
      }
      if (c.within) assert.ok(r.elapsed < c.within, `answered after ${r.elapsed} ms`);
    });
  }

  test('the server still places orders after all of the above', async () => {
    const r = await place(ORDER, acceptThen([0, { orderId: ORDER_ID, type: 'canceled' }]));
    assert.equal(r.isError, false, r.text);
    t.service.assertScriptsPassed();
  });
});

// Each of these waits for a deadline; they run side by side, each with its own server.
describe('place_order deadlines', { concurrency: true }, () => {
  test('an exchange that never answers the order: "exchange did not answer the order" 10 s after the send', async () => {
    let sentAt;
    const t = await startTrading({
      script: onOrder(async (conn, m, f) => {
        sentAt = f.at;
        // Other traffic does not extend the deadline.
        for (let i = 0; i < 14 && !conn.ended; i += 1) {
          await sleep(1000);
          conn.send({ type: 'accepted', requestId: `order-1-${i + 3}`, orderId: ORDER_ID });
          conn.ping();
        }
      }),
    });
    try {
      const r = await t.call('place_order', ORDER);
      assert.deepEqual({ text: r.text, isError: r.isError },
        { text: `exchange did not answer the order${MAYBE_PLACED}`, isError: true });
      const waited = r.window.to - sentAt;
      assert.ok(waited >= 9900 && waited < 13000, `answered ${waited} ms after the send`);
      await assertClosedCleanly(r.connections[0]);
    } finally {
      await t.stop();
    }
  });

  test('events keep coming: the gathering still ends 8 s after "accepted"', async () => {
    const trade = (n) => ({ orderId: ORDER_ID, type: 'trade', n });
    let acceptedAt;
    const t = await startTrading({
      script: onOrder(async (conn, m) => {
        conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
        acceptedAt = Date.now();
        // A trade every half second from 0.4 s to 7.4 s (each well within the 1.5 s quiet time
        // of the last, also on a loaded machine); the one at 8.6 s comes after the window but
        // within the quiet time of the one at 7.4 s, so only a quiet end allowed past the window
        // would gather it.
        const times = [...Array.from({ length: 15 }, (_, k) => 400 + 500 * k), 8600];
        for (const [i, at] of times.entries()) {
          const n = i + 1;
          await sleep(acceptedAt + at - Date.now());
          if (conn.ended) return;
          conn.send(trade(n));
        }
      }),
    });
    try {
      const r = await t.call('place_order', ORDER);
      assert.equal(r.isError, false, r.text);
      assert.equal(r.text, answerText(Array.from({ length: 15 }, (_, i) => trade(i + 1)), { outcome: 'up', price: 0.1, shares: 10, usdc: '1.0' }));
      const gathered = r.window.to - acceptedAt;
      assert.ok(gathered >= 7900 && gathered < 10500, `answered ${gathered} ms after "accepted"`);
      t.service.assertScriptsPassed();
    } finally {
      await t.stop();
    }
  });

  test('a flood of messages just under 2 MiB for other orders: the gathering still ends within 1 s of its 8 s bound', async () => {
    const other = Buffer.from(JSON.stringify({ orderId: orderIdOf(0xbad), type: 'trade', padding: 'o'.repeat((2 << 20) - 200) }));
    let acceptedAt;
    const t = await startTrading({
      script: onOrder(async (conn, m) => {
        conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
        acceptedAt = Date.now();
        // A trade of this order every 250 ms keeps the quiet end (1.5 s without one) away. At most
        // about 4 MiB of the flood is queued ahead of a trade, so a loaded machine that reads the
        // flood slowly does not hold a trade back past the quiet end; the flood goes on past 8 s.
        let next = 0;
        while (!conn.ended && Date.now() < acceptedAt + 12000) {
          if (Date.now() >= acceptedAt + next * 250) {
            conn.send({ orderId: ORDER_ID, type: 'trade', n: next });
            next += 1;
          }
          if (conn.ws.bufferedAmount < 2 << 20) conn.ws.send(other, { binary: false });
          else await sleep(2);
        }
      }),
    });
    try {
      const r = await t.call('place_order', ORDER);
      const gathered = r.window.to - acceptedAt;
      assert.equal(r.isError, false, r.text.slice(0, 300));
      const answer = JSON.parse(r.text);
      assert.equal(answer.gathering_ended, undefined, answer.gathering_ended);
      assert.ok(answer.events.length >= 1 && answer.events.every((e, n) => e.n === n && e.orderId === ORDER_ID));
      assert.ok(gathered >= 7900 && gathered < 9000, `answered ${gathered} ms after "accepted"`);
      t.service.assertScriptsPassed();
    } finally {
      await t.stop();
    }
  });

  test('20 orders at once on one session, each answer a second late, and an order book in between', async () => {
    const book = { bids: [{ price: '0.5', size: '1000000' }], asks: [] };
    const t = await startTrading({
      http: (req) => ({ body: req.path === '/v1/book' ? book : { best_bid: '0.5', best_ask: '0.55', mid: '0.525' } }),
      script: async (conn) => {
        await sleep(1000);
        conn.challenge();
        const auth = await conn.expect('authenticate');
        await sleep(1000);
        conn.send({ type: 'authenticated', requestId: auth.json.requestId });
        const submit = await conn.expect('submit_order');
        assert.equal(orderSigner(submit.json), TEST_ADDRESS);
        await sleep(1000);
        const orderId = orderIdOf(conn.openedAt);
        conn.send({ type: 'accepted', requestId: submit.json.requestId, orderId });
        conn.send({ type: 'canceled', orderId });
      },
    });
    try {
      const started = Date.now();
      const orders = Array.from({ length: 20 }, () => t.server.callTool('place_order', ORDER).then((a) => ({ ...a, at: Date.now() })));
      await sleep(500);
      const bookAnswer = await t.server.callTool('get_order_book', { market: MARKET });
      const bookAt = Date.now();
      const answers = await Promise.all(orders);
      const finished = Date.now() - started;
      for (const a of answers) assert.equal(a.result.isError, false, JSON.stringify(a));
      assert.equal(bookAnswer.result.isError, false, JSON.stringify(bookAnswer));
      assert.ok(bookAt - started < 2000, `the order book answered ${bookAt - started} ms after the start`);
      assert.ok(bookAt < Math.min(...answers.map((a) => a.at)), 'the order book waited for the orders');
      assert.ok(finished < 9000, `20 orders of about 3 s each took ${finished} ms`);
      assert.equal(t.service.connections.length, 20);
      t.service.assertScriptsPassed();
    } finally {
      await t.stop();
    }
  });
});
