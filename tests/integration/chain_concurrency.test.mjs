// Writing tools called at the same time: their transactions get distinct nonces and all of them
// are mined.
import assert from 'node:assert/strict';
import test from 'node:test';
import { toolText } from './lib/harness.mjs';
import { redeemableMarkets, withChainServer } from './lib/chain.mjs';

test('concurrent writing tools send with distinct nonces and every transaction is mined', async () => {
  await withChainServer(async (chain, server) => {
    const rounds = 6;
    const markets = await redeemableMarkets(chain, 2 * rounds, 'c0');
    const hashes = [];
    for (let r = 0; r < rounds; r++) {
      // The first round also races the process's first transaction (chain id and nonce not known yet).
      const answers = await Promise.all([
        server.callTool('redeem', { market: markets[2 * r] }),
        server.callTool('redeem', { market: markets[2 * r + 1] }),
        server.callTool('set_auto_redeem', { enabled: r % 2 === 0 }),
      ]);
      for (const a of answers) {
        const { text, isError } = toolText(a);
        assert.equal(isError, false, text);
        const answer = JSON.parse(text);
        hashes.push(answer.tx ?? answer.redeemed[0].tx);
      }
    }
    const txs = await chain.walletTransactions();
    assert.equal(txs.length, 3 * rounds);
    assert.deepEqual(txs.map((tx) => Number(tx.nonce)).sort((a, b) => a - b), [...Array(3 * rounds).keys()]);
    assert.deepEqual(new Set(txs.map((tx) => tx.hash)), new Set(hashes));
    for (const hash of hashes) {
      const receipt = await chain.anvil.rpc('eth_getTransactionReceipt', [hash]);
      assert.equal(receipt.status, '0x1');
    }
  });
});
