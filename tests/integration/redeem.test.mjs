// redeem against a real chain: which outcomes pay, one transaction per paying outcome held, in
// order, and every refusal.
import assert from 'node:assert/strict';
import test from 'node:test';
import { toolText } from './lib/harness.mjs';
import { checkSignedByWallet, checkWalletTransaction, tokenId, withChainServer } from './lib/chain.mjs';

const MARKET = '0x' + '5e'.repeat(31) + '01';
const RECORD = '0x00000000000000000000000000000000000000aa';
const VOID_TEXT = 'void (each token pays 0.5 USDC)';

async function redeem(server, market = MARKET) {
  return toolText(await server.callTool('redeem', { market }));
}

async function setUp(chain, { result, up = 0n, down = 0n, record = RECORD }) {
  await chain.send(chain.market.setMarket(MARKET, record, result));
  await chain.send(chain.market.setTokenBalance(chain.wallet.address, tokenId(MARKET, 0), up));
  await chain.send(chain.market.setTokenBalance(chain.wallet.address, tokenId(MARKET, 1), down));
}

function redemptionData(chain, outcome, amount) {
  // selector 0xab50070d, market id, outcome byte in its own word, amount
  const word = (n) => n.toString(16).padStart(64, '0');
  return '0xab50070d' + MARKET.slice(2) + word(BigInt(outcome)) + word(amount);
}

test('redeem sends one transaction per paying outcome that the wallet holds, up first', async () => {
  const cases = [
    { name: 'up won: only up', result: 0, up: 2500000n, down: 1000000n, sent: [[0, 2500000n]], text: 'up' },
    { name: 'down won: only down', result: 1, up: 7n, down: 3000000n, sent: [[1, 3000000n]], text: 'down' },
    { name: 'void: both, up first', result: 2, up: 1n, down: 2000000n, sent: [[0, 1n], [1, 2000000n]], text: VOID_TEXT },
    { name: 'void holding only down', result: 2, up: 0n, down: 500000n, sent: [[1, 500000n]], text: VOID_TEXT },
  ];
  for (const c of cases) {
    await withChainServer(async (chain, server) => {
      await setUp(chain, c);
      const { text, isError } = await redeem(server);
      assert.equal(isError, false, `${c.name}: ${text}`);
      const answer = JSON.parse(text);
      assert.deepEqual(Object.keys(answer), ['redeemed', 'result'], c.name);
      assert.equal(answer.result, c.text);
      const txs = await chain.walletTransactions();
      assert.equal(txs.length, c.sent.length, c.name);
      c.sent.forEach(([outcome, amount], i) => {
        const entry = answer.redeemed[i];
        assert.deepEqual(Object.keys(entry), ['outcome', 'tokens', 'tx']);
        assert.equal(entry.outcome, outcome === 0 ? 'up' : 'down');
        assert.equal(entry.tokens, (Number(amount) / 1e6).toFixed(6));
        assert.equal(entry.tx, txs[i].hash);
        checkWalletTransaction(assert, txs[i], chain.wallet, chain.addresses.market, redemptionData(chain, outcome, amount));
      });
      await checkSignedByWallet(assert, chain, txs[0].hash);
      // The tokens are gone: a second call has nothing to redeem and says the same result.
      assert.deepEqual(await redeem(server), {
        text: JSON.stringify({ result: c.text, status: 'nothing to redeem' }, null, 2), isError: false,
      });
    });
  }
});

test('redeem: nothing to redeem, unknown and unresolved markets, refusals in their order', async () => {
  await withChainServer(async (chain, server) => {
    const cases = [
      { setup: { result: 0, up: 0n, down: 5000000n }, text: JSON.stringify({ result: 'up', status: 'nothing to redeem' }, null, 2), isError: false },
      { setup: { result: 255, up: 5n, down: 5n }, text: 'market is not resolved yet', isError: true },
      { setup: { result: 1, up: 5n, down: 5n, record: '0x' + '00'.repeat(20) }, text: 'market not found on chain', isError: true },
      { setup: { result: 255, up: 5n, down: 5n, record: '0x' + '00'.repeat(20) }, text: 'market not found on chain', isError: true },
      { setup: { result: 3, up: 5n, down: 5n }, text: 'market has result code 3, which this server does not know how to redeem', isError: true },
      { setup: { result: 254, up: 5n, down: 5n }, text: 'market has result code 254, which this server does not know how to redeem', isError: true },
    ];
    for (const c of cases) {
      await setUp(chain, c.setup);
      assert.deepEqual(await redeem(server), { text: c.text, isError: c.isError }, JSON.stringify(c.setup, (k, v) => typeof v === 'bigint' ? String(v) : v));
    }
    assert.equal((await chain.walletTransactions()).length, 0);
    // A market text with "0X", upper-case digits and blanks around it is the same market.
    await setUp(chain, { result: 0, up: 1000000n });
    const loose = await redeem(server, `  0X${MARKET.slice(2).toUpperCase()}\t`);
    assert.equal(loose.isError, false, loose.text);
    assert.equal(JSON.parse(loose.text).redeemed[0].tokens, '1.000000');
    assert.deepEqual(await redeem(server, ' 0x12 '), { text: ' 0x12  is not a market address (0x + 64 hex characters)', isError: true });
  });
});

test('redeem: a void market whose down redemption reverts reports that revert alone', async () => {
  await withChainServer(async (chain, server) => {
    await setUp(chain, { result: 2, up: 1000000n, down: 2000000n });
    await chain.send(chain.market.setRedeemReverts(1, true));
    const { text, isError } = await redeem(server);
    assert.equal(isError, true);
    const txs = await chain.walletTransactions();
    assert.equal(txs.length, 2);
    assert.equal(text, `redeem: transaction ${txs[1].hash} reverted`);
    // The up redemption happened all the same.
    assert.equal(await chain.market.balanceOf(chain.wallet.address, tokenId(MARKET, 0)), 0n);
    assert.equal(await chain.market.balanceOf(chain.wallet.address, tokenId(MARKET, 1)), 2000000n);
  });
});
