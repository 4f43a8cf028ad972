// cancel_orders against a fake order service: argument checks, the open-orders lookup and its
// market filter, "no open orders to cancel" without a session, the exact "cancel" messages with
// their nonces, request ids and signatures, batches of 64 sent one at a time over one session,
// and the 10 s answer deadline.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_ADDRESS } from './lib/typed_data.mjs';
import { cancelSigner, sleep } from './lib/fake_order_service.mjs';
import {
  MARKET, NOT_MARKET, NO_WALLET, OTHER_MARKET, READ_ONLY, assertClosedCleanly, expectedCancelText, orderIdOf,
  pretty, requestMillis, startTrading,
} from './lib/trading_fixture.mjs';

const ids = (from, count) => Array.from({ length: count }, (_, i) => orderIdOf(from + i));
const A = orderIdOf(0xa1);
const B = orderIdOf(0xb2);

// Logs in (with `loginFields` in the challenge), then hands each "cancel" to
// `answer(conn, message, index)`.
const onCancels = (answer, loginFields = {}) => async (conn) => {
  await conn.login(loginFields);
  for (let i = 0; ; i += 1) {
    const f = await conn.next(60000);
    if (!f) return;
    if (f.json?.type === 'cancel') await answer(conn, f.json, i);
  }
};
const ack = (conn, m) => conn.send({ type: 'cancel_ack', requestId: m.requestId, canceled: m.orderIds.length });
const ackAnswer = (m) => ({ canceled: m.orderIds.length, requestId: m.requestId, type: 'cancel_ack' });

// The "cancel" frames of a connection, parsed.
const cancelFrames = (conn) => conn.frames.filter((f) => f.text.includes('"type":"cancel"'))
  .map((f) => ({ ...f, json: JSON.parse(f.text) }));

// Checks a batch as the exchange would: exact text, nonce, request id, expiration, signature.
function assertBatch(frame, batchIds, n, window) {
  assert.equal(frame.text, expectedCancelText(frame, batchIds, n));
  const ms = requestMillis(frame.json.requestId, 'cancel', n + 1, window);
  const expiresFrom = frame.json.expiration - 20000;
  assert.ok(Number.isSafeInteger(frame.json.expiration));
  assert.ok(expiresFrom >= window.from && expiresFrom <= ms, `expiration ${frame.json.expiration}, request at ${ms}`);
  assert.equal(cancelSigner(frame.json), TEST_ADDRESS);
}

describe('cancel_orders refuses bad arguments before any request', () => {
  let t;
  before(async () => { t = await startTrading(); });
  after(async () => { await t.stop(); });

  const CASES = [
    [{ order_ids: [' 0x12 '] }, ' 0x12  is not an order id'],
    [{ order_ids: [A, `${A.slice(0, -1)}`, 'bad'] }, `${A.slice(0, -1)} is not an order id`],
    [{ order_ids: [`${A}0`, B] }, `${A}0 is not an order id`],
    [{ order_ids: [''] }, ' is not an order id'],
    [{ market: '' }, `${NOT_MARKET}`],
    [{ market: '   ' }, `   ${NOT_MARKET}`],
    [{ order_ids: [], market: ' 0x12 ' }, ` 0x12 ${NOT_MARKET}`],
    [{ order_ids: null, market: 'zz' }, `zz${NOT_MARKET}`],
  ];
  for (const [args, text] of CASES) {
    test(`${JSON.stringify(args)} -> ${text}`, async () => {
      const r = await t.call('cancel_orders', args);
      assert.deepEqual({ text: r.text, isError: r.isError }, { text, isError: true });
      assert.equal(r.tcp, 0, 'nothing may be asked or sent');
    });
  }

  test('read-only mode comes first, then the wallet', async () => {
    for (const [env, wallet, text] of [[{ ZOLVA_READ_ONLY: '1' }, true, READ_ONLY], [{ ZOLVA_READ_ONLY: ' On ' }, true, READ_ONLY], [{ ZOLVA_READ_ONLY: 'yes' }, false, READ_ONLY], [{}, false, NO_WALLET]]) {
      const other = await startTrading({ env, wallet });
      try {
        const r = await other.call('cancel_orders', { order_ids: ['bad'], market: 'bad' });
        assert.deepEqual([r.text, r.isError, r.tcp], [text, true, 0]);
      } finally {
        await other.stop();
      }
    }
  });
});

describe('cancel_orders with a scripted exchange', () => {
  let t;
  let openOrders;  // the body of GET /v1/orders for the current test
  let answer;      // the current test's answer to each "cancel"
  let loginFields = {};
  before(async () => {
    t = await startTrading({
      http: (req) => (req.path === '/v1/orders' ? openOrders : { status: 404, body: {} }),
      script: (conn) => onCancels((...a) => answer(...a), loginFields)(conn),
    });
  });
  after(async () => { await t.stop(); });

  test('named ids: one batch, exact message, nonce 1, request 2, the fixed cancel domain; market ignored', async () => {
    loginFields = { chainId: 1, verifyingContract: '0x' + '22'.repeat(20) };
    answer = (conn, m) => conn.send(`{"type":"cancel_result","requestId":"${m.requestId}","z":1.50,"canceled":[],"A":null}`);
    try {
      const upper = '0X' + A.slice(2).toUpperCase();
      const r = await t.call('cancel_orders', { order_ids: [` ${upper}\t`, B.slice(2), upper], market: 'not a market' });
      assert.equal(r.isError, false, r.text);
      assert.equal(r.requests.length, 0, 'named ids need no lookup');
      assert.equal(r.connections.length, 1);
      const [frame, ...more] = cancelFrames(r.connections[0]);
      assert.equal(more.length, 0);
      assertBatch(frame, [A, B, A], 1, r.window);
      assert.equal(r.text, `[\n  {\n    "A": null,\n    "canceled": [],\n    "requestId": "${frame.json.requestId}",\n`
        + '    "type": "cancel_result",\n    "z": 1.5\n  }\n]');
      await assertClosedCleanly(r.connections[0]);
    } finally {
      loginFields = {};
    }
  });

  test('an empty order_ids list looks up the open orders and cancels them in their order', async () => {
    openOrders = { body: [{ orderId: B, marketId: MARKET }, { orderId: A, marketId: OTHER_MARKET }] };
    answer = ack;
    const r = await t.call('cancel_orders', { order_ids: [] });
    assert.equal(r.isError, false, r.text);
    assert.deepEqual(r.requests.map((q) => q.url), ['/v1/orders']);
    assert.ok(r.requests[0].headers.some(([n]) => n === 'X-Exchange-Signature'));
    const [frame] = cancelFrames(r.connections[0]);
    assertBatch(frame, [B, A], 1, r.window);
    assert.equal(r.text, pretty([ackAnswer(frame.json)]));
  });

  const RECORDS = [
    { orderId: orderIdOf(1), marketId: MARKET.slice(2).toUpperCase() },
    { orderId: orderIdOf(2), marketId: OTHER_MARKET },
    { orderId: orderIdOf(3) },
    { orderId: orderIdOf(4).toUpperCase().replace('0X', '0X'), marketId: '0X' + MARKET.slice(2).toUpperCase() },
    'not a record',
    null,
    [orderIdOf(5)],
    { orderId: 5, marketId: MARKET },
    { orderId: '0x12', marketId: MARKET },
    { orderId: ` ${orderIdOf(6)}`, marketId: MARKET },
    { orderId: orderIdOf(7), marketId: ` ${MARKET}` },
    { orderId: orderIdOf(8), marketId: 7 },
    { orderId: orderIdOf(9).slice(2), marketId: MARKET },
    { marketId: MARKET },
    { orderId: orderIdOf(1), marketId: MARKET },
  ];
  const FILTERS = [
    { what: 'with a market filter (trimmed, any case)', market: ` ${MARKET.toUpperCase().replace('0X', '0x')} `, sent: [1, 4, 9, 1] },
    { what: 'without a market filter', market: undefined, sent: [1, 2, 3, 4, 7, 8, 9, 1] },
  ];
  for (const f of FILTERS) {
    test(`open orders ${f.what}: usable records only, in order, duplicates kept`, async () => {
      openOrders = { body: RECORDS };
      answer = ack;
      const r = await t.call('cancel_orders', f.market === undefined ? {} : { market: f.market });
      assert.equal(r.isError, false, r.text);
      const frames = cancelFrames(r.connections[0]);
      assert.equal(frames.length, 1);
      assertBatch(frames[0], f.sent.map(orderIdOf), 1, r.window);
    });
  }

  const NOTHING = [
    ['an empty list', []],
    ['an object', { orders: [{ orderId: A }] }],
    ['null', null],
    ['records without usable ids', [{ orderId: 1 }, { id: A }, 'x']],
  ];
  for (const [what, body] of NOTHING) {
    test(`open orders as ${what}: "no open orders to cancel", no session`, async () => {
      openOrders = { body: JSON.stringify(body), headers: { 'content-type': 'application/json' } };
      const r = await t.call('cancel_orders', {});
      assert.deepEqual({ text: r.text, isError: r.isError }, { text: 'no open orders to cancel', isError: false });
      assert.equal(r.requests.length, 1);
      assert.equal(r.upgrades.length, 0);
    });
  }

  test('a market filter that matches nothing opens no session', async () => {
    openOrders = { body: [{ orderId: A, marketId: OTHER_MARKET }] };
    const r = await t.call('cancel_orders', { market: MARKET });
    assert.deepEqual([r.text, r.isError, r.upgrades.length], ['no open orders to cancel', false, 0]);
  });

  test('a failed open-orders request ends the call with its text and no session', async () => {
    openOrders = { status: 500, body: '{ "z": 1, "error": "down" }', headers: { 'content-type': 'application/json' } };
    const r = await t.call('cancel_orders', {});
    assert.deepEqual({ text: r.text, isError: r.isError },
      { text: 'open orders returned 500 Internal Server Error: {"error":"down","z":1}', isError: true });
    assert.equal(r.upgrades.length, 0);
  });

  test('130 open orders: batches of 64, 64 and 2, one at a time, over one session', async () => {
    const all = ids(0x1000, 130);
    openOrders = { body: all.map((orderId) => ({ orderId, marketId: MARKET })) };
    const answers = [];
    answer = async (conn, m, i) => {
      const seen = conn.frames.length;
      // The next batch must wait for this answer; other traffic is no answer.
      await sleep(300);
      assert.equal(conn.frames.length, seen, 'a batch was sent before the previous one was answered');
      conn.send({ type: 'cancel_ack', requestId: 'cancel-1-9', batch: -1 });
      conn.send({ type: 'trade', orderId: m.orderIds[0] });
      conn.send({ type: 'cancel_ack', requestId: Number(m.requestId.split('-')[2]) });
      const a = i === 1
        ? { type: 'error', requestId: m.requestId, error: 'unknown order' }
        : { type: 'cancel_ack', requestId: m.requestId, batch: i };
      answers.push(a);
      conn.send(a);
    };
    const r = await t.call('cancel_orders', { market: MARKET });
    assert.equal(r.isError, true, 'the second batch was refused');
    assert.equal(r.connections.length, 1, 'one session for all batches');
    const frames = cancelFrames(r.connections[0]);
    assert.deepEqual(frames.map((f) => f.json.orderIds.length), [64, 64, 2]);
    assertBatch(frames[0], all.slice(0, 64), 1, r.window);
    assertBatch(frames[1], all.slice(64, 128), 2, r.window);
    assertBatch(frames[2], all.slice(128), 3, r.window);
    assert.equal(r.text, pretty(answers));
    await assertClosedCleanly(r.connections[0]);
    t.service.assertScriptsPassed();
  });

  test('65 named ids make two batches of 64 and 1; a single id still travels in an array', async () => {
    answer = ack;
    const named = ids(0x2000, 65);
    const r = await t.call('cancel_orders', { order_ids: named });
    assert.equal(r.isError, false, r.text);
    const frames = cancelFrames(r.connections[0]);
    assertBatch(frames[0], named.slice(0, 64), 1, r.window);
    assertBatch(frames[1], named.slice(64), 2, r.window);
    assert.equal(r.text, pretty(frames.map((f) => ackAnswer(f.json))));
    // The full batch (over 4 KiB) still travels as one text frame: no continuation frames.
    const dataFrames = r.connections[0].upgrade.wireFrames.filter((f) => f.opcode < 8);
    assert.ok(dataFrames.length >= 3, JSON.stringify(dataFrames));
    assert.ok(frames[0].text.length > 4096);
    for (const f of dataFrames) assert.deepEqual([f.opcode, f.fin], [1, true], JSON.stringify(dataFrames));
  });

  test('two calls at the same time use two sessions, each starting at nonce 1 and request 2', async () => {
    answer = async (conn, m) => { await sleep(300); ack(conn, m); };
    const [first, second] = await Promise.all([t.call('cancel_orders', { order_ids: [A] }), t.call('cancel_orders', { order_ids: [B] })]);
    for (const [r, id] of [[first, A], [second, B]]) {
      assert.equal(r.isError, false, r.text);
      const conn = t.service.connections.find((c) => cancelFrames(c).some((f) => f.json.orderIds[0] === id && f.at >= r.window.from));
      const [frame, ...more] = cancelFrames(conn);
      assert.equal(more.length, 0);
      assertBatch(frame, [id], 1, r.window);
    }
  });

  const BROKEN = [
    ['a close frame without payload', (conn) => conn.close(), (text) => text === 'exchange closed the connection: None'],
    ['a close frame with a reason', (conn) => conn.close(4000, 'going down'),
      (text) => text.startsWith('exchange closed the connection: ') && text.includes('going down') && text.includes('4000')],
    ['a bare TCP end', (conn) => conn.terminate(), (text) => text === 'exchange closed the connection'],
  ];
  for (const [what, end, ok] of BROKEN) {
    test(`${what} while a batch waits for its answer ends the call`, async () => {
      answer = (conn) => end(conn);
      const r = await t.call('cancel_orders', { order_ids: [A] });
      assert.equal(r.isError, true);
      assert.ok(ok(r.text), r.text);
    });
  }

  // Refusals mark the answer as an error, and a failure after answered batches keeps their
  // answers in its text.
  const refused = (m) => ({ type: 'error', requestId: m.requestId, error: 'invalid signature' });
  const OUTCOMES = [
    {
      what: 'one batch refused',
      count: 1,
      answer: (conn, m) => conn.send(refused(m)),
      expect: (sent) => ({ text: pretty([refused(sent[0])]), isError: true }),
    },
    {
      what: 'the second of two batches refused',
      count: 65,
      answer: (conn, m, i) => conn.send(i === 0 ? ackAnswer(m) : refused(m)),
      expect: (sent) => ({ text: pretty([ackAnswer(sent[0]), refused(sent[1])]), isError: true }),
    },
    {
      what: 'an answer of another type that carries an error',
      count: 1,
      answer: (conn, m) => conn.send({ ...ackAnswer(m), error: 'partly' }),
      expect: (sent) => ({ text: pretty([{ ...ackAnswer(sent[0]), error: 'partly' }]), isError: false }),
    },
    {
      what: '130 ids, the connection drops while batch 2 waits',
      count: 130,
      answer: (conn, m, i) => (i === 0 ? ack(conn, m) : conn.terminate()),
      expect: (sent) => ({
        text: `exchange closed the connection; the batches before it were answered:\n${pretty([ackAnswer(sent[0])])}`,
        isError: true,
      }),
      batches: 2,
    },
    {
      what: '130 ids, batch 1 refused and batch 2 answered by a close frame',
      count: 130,
      answer: (conn, m, i) => (i === 0 ? conn.send(refused(m)) : conn.close(1011, 'overloaded')),
      expect: (sent) => ({
        text: 'exchange closed the connection: CloseFrame { code: Error, reason: "overloaded" }; '
          + `the batches before it were answered:\n${pretty([refused(sent[0])])}`,
        isError: true,
      }),
      batches: 2,
    },
  ];
  for (const c of OUTCOMES) {
    test(c.what, async () => {
      answer = c.answer;
      const r = await t.call('cancel_orders', { order_ids: ids(0x4000, c.count) });
      const sent = cancelFrames(r.connections[0]).map((f) => f.json);
      assert.equal(sent.length, c.batches ?? Math.ceil(c.count / 64));
      assert.deepEqual({ text: r.text, isError: r.isError }, c.expect(sent));
    });
  }

  test('the server still cancels after all of the above', async () => {
    answer = ack;
    const r = await t.call('cancel_orders', { order_ids: [A] });
    assert.equal(r.isError, false, r.text);
    t.service.assertScriptsPassed();
  });
});

test('a second batch without an answer: "exchange did not answer the cancel" 10 s after its send, with the first answer', async () => {
  let secondSentAt;
  const t = await startTrading({
    script: onCancels(async (conn, m, i) => {
      if (i === 0) conn.send({ type: 'cancel_ack', requestId: m.requestId });
      if (i === 1) {
        secondSentAt = Date.now();
        // Traffic that is no answer does not extend the deadline.
        for (let k = 0; k < 12 && !conn.ended; k += 1) {
          await sleep(1000);
          conn.send({ type: 'cancel_ack', requestId: `cancel-0-${k}` });
        }
      }
      if (i === 2) throw new Error('the third batch was sent');
    }),
  });
  try {
    const r = await t.call('cancel_orders', { order_ids: ids(0x3000, 130) });
    const first = cancelFrames(r.connections[0])[0].json;
    assert.deepEqual({ text: r.text, isError: r.isError }, {
      text: 'exchange did not answer the cancel; the batches before it were answered:\n'
        + pretty([{ requestId: first.requestId, type: 'cancel_ack' }]),
      isError: true,
    });
    const waited = r.window.to - secondSentAt;
    assert.ok(waited >= 9900 && waited < 13000, `gave up ${waited} ms after the second batch`);
    const conn = r.connections[0];
    assert.equal(cancelFrames(conn).length, 2);
    await assertClosedCleanly(conn);
    t.service.assertScriptsPassed();
  } finally {
    await t.stop();
  }
});
