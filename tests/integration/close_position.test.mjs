// close_position on a real chain: the balances it reads, the outcomes it skips, the floor price
// it asks the order service for, and its refusals before any sell.
import assert from 'node:assert/strict';
import test from 'node:test';
import { ethers } from 'ethers';
import { startFakeService, toolText } from './lib/harness.mjs';
import { tokenId, withChainServer } from './lib/chain.mjs';

const MARKET = '0x' + '7a'.repeat(31) + '02';
const outcomeId = (outcome) => ethers.solidityPackedKeccak256(['bytes32', 'uint8'], [MARKET, outcome]);

async function withClob(prices, body) {
  const clob = await startFakeService((req) => (req.path === '/v1/prices' ? prices(req) : { status: 404, body: { error: 'not here' } }));
  try {
    return await body(clob);
  } finally {
    await clob.close();
  }
}

async function holding(chain, up, down) {
  await chain.send(chain.market.setTokenBalance(chain.wallet.address, tokenId(MARKET, 0), up));
  await chain.send(chain.market.setTokenBalance(chain.wallet.address, tokenId(MARKET, 1), down));
}

const close = async (server, args) => toolText(await server.callTool('close_position', { market: MARKET, ...args }));

test('close_position refuses before selling, in its order, without asking for prices it does not need', async () => {
  await withClob(() => ({ body: { best_bid: null } }), async (clob) => {
    await withChainServer(async (chain, server) => {
      const noTokens = { text: 'the wallet holds no whole tokens on this market', isError: true };
      const cases = [
        { up: 999999n, down: 999999n, args: {}, answer: noTokens },
        { up: 5000000n, down: 0n, args: { outcome: 'down' }, answer: noTokens },
        { up: 5000000n, down: 0n, args: { outcome: 'Sideways ' }, answer: { text: 'unknown outcome sideways: use up or down', isError: true } },
        { up: 5000000n, down: 0n, args: { min_price: 1.2 },
          answer: { text: 'price 1.2 must be between 0.0025 and 0.9975 in steps of 0.0025', isError: true } },
        { up: 5000000n, down: 0n, args: { min_price: 0.001 },
          answer: { text: 'price 0 must be between 0.0025 and 0.9975 in steps of 0.0025', isError: true } },
      ];
      for (const c of cases) {
        await holding(chain, c.up, c.down);
        assert.deepEqual(await close(server, c.args), c.answer, JSON.stringify(c.args));
      }
      assert.equal(clob.requests.length, 0);
      assert.deepEqual(await close(server, { market: 'nope' }),
        { text: 'nope is not a market address (0x + 64 hex characters)', isError: true });
    }, { ZOLVA_CLOB_URL: clob.url });
  });
});

test('close_position asks for the best bid of each outcome it sells and refuses when nobody buys', async () => {
  const bids = new Map([[outcomeId(0), { best_bid: null }], [outcomeId(1), {}]]);
  await withClob((req) => ({ body: bids.get(new URLSearchParams(req.query).get('asset_id')) ?? { best_bid: '0.5' } }), async (clob) => {
    await withChainServer(async (chain, server) => {
      await holding(chain, 2500000n, 900000n);
      assert.deepEqual(await close(server, {}), { text: 'nobody is buying up on this market right now', isError: true });
      assert.deepEqual(clob.requests.map((r) => [r.path, r.query]), [['/v1/prices', `asset_id=${outcomeId(0)}`]]);
      await holding(chain, 0n, 3000000n);
      assert.deepEqual(await close(server, {}), { text: 'nobody is buying down on this market right now', isError: true });
      assert.equal(clob.requests[1].query, `asset_id=${outcomeId(1)}`);
    }, { ZOLVA_CLOB_URL: clob.url });
  });
});

test('close_position passes on the order service\'s error for the prices request', async () => {
  await withClob(() => ({ status: 503, body: { error: 'maintenance' } }), async (clob) => {
    await withChainServer(async (chain, server) => {
      await holding(chain, 1000000n, 0n);
      assert.deepEqual(await close(server, {}), { text: 'order book returned 503 Service Unavailable: {"error":"maintenance"}', isError: true });
    }, { ZOLVA_CLOB_URL: clob.url });
  });
});
