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

test('close_position: when the second sell fails, the first stays made and only the error is answered', async () => {
  let sessions = 0;
  const script = async (conn) => {
    sessions += 1;
    await conn.login();
    const f = await conn.expect('submit_order');
    if (sessions === 1) {
      conn.send({ type: 'accepted', requestId: f.json.requestId, orderId: '0x' + 'a1'.repeat(32) });
      conn.send({ type: 'canceled', orderId: '0x' + 'a1'.repeat(32) });
    } else {
      conn.send({ type: 'rejected', requestId: f.json.requestId, reason: 'market closed' });
    }
    await conn.next(5000);
  };
  await withPosition({ up: 4000000n, down: 3000000n, script }, async (chain, server, exchange) => {
    const { text, isError } = await close(server);
    assert.equal(isError, true);
    assert.match(text, /^order not accepted: \{"reason":"market closed","requestId":"[^"]+","type":"rejected"\}$/);
    const orders = submittedOrders(exchange);
    assert.deepEqual(orders.map((o) => o.order.settlementOrder.outcomeId), [outcomeId(0), outcomeId(1)]);
    assert.equal(exchange.connections.length, 2);
  });
});
