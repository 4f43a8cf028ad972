// close_position's sells: the whole tokens read from a real chain (anvil) sold as fill-and-kill
// orders at the floor price through the fake order service, one session per outcome.
import assert from 'node:assert/strict';
import test from 'node:test';
import { ethers } from 'ethers';
import { toolText } from './lib/harness.mjs';
import { tokenId, withChainServer } from './lib/chain.mjs';
import { answerAtOnce, orderSigner, startFakeOrderService } from './lib/fake_order_service.mjs';
import { TEST_ADDRESS, TEST_KEY } from './lib/typed_data.mjs';

const MARKET = '0x' + '7a'.repeat(31) + '03';
const outcomeId = (outcome) => ethers.solidityPackedKeccak256(['bytes32', 'uint8'], [MARKET, outcome]);

// Runs `body(chain, server, exchange)` with a chain holding `up` and `down` raw token units for
// the test wallet, an order service answering /v1/prices with `prices(outcome byte)`, and a
// server wired to both.
async function withPosition({ up, down, prices = () => ({ best_bid: '0.5' }), script = answerAtOnce }, body) {
  const exchange = await startFakeOrderService({
    script,
    http: (req) => {
      if (req.path !== '/v1/prices') return { status: 404, body: {} };
      const asset = new URLSearchParams(req.query).get('asset_id');
      return { body: prices(asset === outcomeId(0) ? 0 : asset === outcomeId(1) ? 1 : -1) };
    },
  });
  try {
    await withChainServer(async (chain, server) => {
      await chain.send(chain.market.setTokenBalance(chain.wallet.address, tokenId(MARKET, 0), up));
      await chain.send(chain.market.setTokenBalance(chain.wallet.address, tokenId(MARKET, 1), down));
      await body(chain, server, exchange);
    }, { ZOLVA_CLOB_URL: exchange.url }, { walletKey: TEST_KEY });
    exchange.assertScriptsPassed();
  } finally {
    await exchange.close();
  }
}

// The "submit_order" messages that reached the fake, in order.
function submittedOrders(exchange) {
  return exchange.connections.flatMap((c) => c.frames.map((f) => JSON.parse(f.text)).filter((m) => m.type === 'submit_order'));
}

const close = async (server, args = {}) => toolText(await server.callTool('close_position', { market: MARKET, ...args }));

test('close_position sells the whole up tokens at the default floor price and skips less than one token', async () => {
  await withPosition({ up: 5500000n, down: 900000n }, async (chain, server, exchange) => {
    const before = Math.floor(Date.now() / 1000);
    const { text, isError } = await close(server);
    assert.equal(isError, false, text);
    const entries = JSON.parse(text);
    assert.equal(entries.length, 1);
    assert.deepEqual(Object.keys(entries[0]), ['min_price', 'outcome', 'result', 'shares']);
    assert.equal(entries[0].outcome, 'up');
    assert.equal(entries[0].shares, 5);
    assert.equal(entries[0].min_price, 0.48);
    // "result" carries execute_order's whole indented answer as one string.
    assert.equal(typeof entries[0].result, 'string');
    assert.match(entries[0].result, /^\{\n  "/);
    assert.equal(JSON.parse(entries[0].result).orderId, '0x' + '1'.padStart(64, '0'));
    assert.ok(text.includes('"result": "{\\n  \\"'), text);

    // Only the up outcome's price was asked for; one session, one order.
    assert.deepEqual(exchange.requests.map((r) => r.query), [`asset_id=${outcomeId(0)}`]);
    assert.equal(exchange.connections.length, 1);
    const [order] = submittedOrders(exchange);
    assert.equal(order.order.timeInForce, 'fak');
    assert.equal(order.order.marketId, MARKET);
    const s = order.order.settlementOrder;
    assert.equal(s.side, 'sell');
    assert.equal(s.outcomeId, outcomeId(0));
    assert.equal(s.makerAmount, 5000000);         // 5 tokens
    assert.equal(s.takerAmount, 5 * 192 * 2500);  // at 192 ticks (0.48)
    assert.ok(order.order.expiration >= before + 60 && order.order.expiration <= Math.floor(Date.now() / 1000) + 60);
    assert.equal(orderSigner(order), TEST_ADDRESS);
  });
});

test('close_position floor prices: the bid as text or number, 0.6 gives 231 ticks, min_price is snapped', async () => {
  const cases = [
    { prices: { best_bid: '0.45' }, args: {}, ticks: 172, shown: 0.43 },
    { prices: { best_bid: 0.45 }, args: {}, ticks: 172, shown: 0.43 },
    { prices: { best_bid: '0.6' }, args: {}, ticks: 231, shown: 0.5775 },
    { prices: { best_bid: null }, args: { min_price: 0.3333 }, ticks: 133, shown: 0.3333 },
  ];
  for (const c of cases) {
    await withPosition({ up: 0n, down: 10000000n, prices: () => c.prices }, async (chain, server, exchange) => {
      const { text, isError } = await close(server, { outcome: 'down', ...c.args });
      assert.equal(isError, false, text);
      const [entry] = JSON.parse(text);
      assert.equal(entry.outcome, 'down');
      assert.equal(entry.min_price, c.shown);
      const [order] = submittedOrders(exchange);
      assert.equal(order.order.settlementOrder.takerAmount, 10 * c.ticks * 2500, JSON.stringify(c));
      assert.equal(exchange.requests.length, c.args.min_price === undefined ? 1 : 0);
    });
  }
});

test('close_position: one token at 0.5 is below the minimum order value', async () => {
  await withPosition({ up: 1000000n, down: 0n, prices: () => ({ best_bid: '0.52' }) }, async (chain, server, exchange) => {
    assert.deepEqual(await close(server), { text: 'order is worth 0.5 USDC, the minimum is 1 USDC', isError: true });
    assert.equal(exchange.connections.length, 0);
  });
});

// A fake whose n-th session logs in and hands its "submit_order" to `answers[n]`, then waits.
const sessionScripts = (...answers) => {
  let sessions = 0;
  return async (conn) => {
    const answer = answers[sessions];
    sessions += 1;
    await conn.login();
    const f = await conn.expect('submit_order');
    answer(conn, f.json.requestId);
    await conn.next(5000);
  };
};

test('close_position: when the second sell fails, the error also reports the first sell, which was made', async () => {
  const script = sessionScripts(
    (conn, requestId) => {
      conn.send({ type: 'accepted', requestId, orderId: '0x' + 'a1'.repeat(32) });
      conn.send({ type: 'canceled', orderId: '0x' + 'a1'.repeat(32) });
    },
    (conn, requestId) => conn.send({ type: 'rejected', requestId, reason: 'market closed' }),
  );
  await withPosition({ up: 4000000n, down: 3000000n, script }, async (chain, server, exchange) => {
    const { text, isError } = await close(server);
    assert.equal(isError, true);
    const made = '; the sells before it were made:\n';
    const [failure, entries] = text.split(made);
    assert.match(failure, /^order not accepted: \{"reason":"market closed","requestId":"[^"]+","type":"rejected"\}$/);
    const [entry, ...more] = JSON.parse(entries);
    assert.equal(more.length, 0);
    assert.deepEqual([entry.outcome, entry.shares, JSON.parse(entry.result).orderId], ['up', 4, '0x' + 'a1'.repeat(32)]);
    const orders = submittedOrders(exchange);
    assert.deepEqual(orders.map((o) => o.order.settlementOrder.outcomeId), [outcomeId(0), outcomeId(1)]);
    assert.equal(exchange.connections.length, 2);
  });
});

test('close_position: when no price is found for the second outcome, the error also reports the first sell, which was made', async () => {
  const script = sessionScripts((conn, requestId) => {
    conn.send({ type: 'accepted', requestId, orderId: '0x' + 'c3'.repeat(32) });
    conn.send({ type: 'canceled', orderId: '0x' + 'c3'.repeat(32) });
  });
  const prices = (outcome) => ({ best_bid: outcome === 0 ? '0.5' : null });
  await withPosition({ up: 4000000n, down: 3000000n, prices, script }, async (chain, server, exchange) => {
    const { text, isError } = await close(server);
    assert.equal(isError, true);
    const [failure, entries] = text.split('; the sells before it were made:\n');
    assert.equal(failure, 'nobody is buying down on this market right now');
    const [entry, ...more] = JSON.parse(entries);
    assert.equal(more.length, 0);
    assert.deepEqual([entry.outcome, entry.shares, JSON.parse(entry.result).orderId], ['up', 4, '0x' + 'c3'.repeat(32)]);
    assert.equal(exchange.connections.length, 1);
  });
});

test('close_position: a sell accepted before the connection closed is reported; an unanswered one may have reached the exchange', async () => {
  const script = sessionScripts(
    (conn, requestId) => {
      conn.send({ type: 'accepted', requestId, orderId: '0x' + 'b2'.repeat(32) });
      conn.close(1001, 'restarting');
    },
    (conn) => conn.close(),
  );
  await withPosition({ up: 4000000n, down: 3000000n, script }, async (chain, server) => {
    const { text, isError } = await close(server);
    assert.equal(isError, true);
    const [failure, entries] = text.split('; the sells before it were made:\n');
    assert.equal(failure, 'exchange closed the connection: None; the order may have reached the exchange: '
      + 'check the open orders and the order history before placing it again');
    const [entry] = JSON.parse(entries);
    assert.deepEqual(JSON.parse(entry.result), {
      events: [], gathering_ended: 'exchange closed the connection: CloseFrame { code: Away, reason: "restarting" }',
      orderId: '0x' + 'b2'.repeat(32), outcome: 'up', price: 0.48, shares: 4, usdc: 1.92,
    });
  });
});
