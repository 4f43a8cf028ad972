// The wallet's transactions on a real chain (anvil) behind a proxy that breaks the node in one
// way at a time: whatever the node does, a mined transaction is reported as mined, a send that
// the node holds counts as sent whatever its answer said, one whose fate is unknown is named by
// its hash, a passing receipt failure ends no wait, every call ends within its bounds, the node
// gets every signed transaction once, and a lost nonce costs one failed call. The server is the
// one built with short bounds: 2 s per request to the node, 5 s per receipt wait, 3 s of failing
// receipt requests.
import assert from 'node:assert/strict';
import test from 'node:test';
import { ethers } from 'ethers';
import { shortBoundsBinary, startStdio, toolText } from './lib/harness.mjs';
import { checkEndedCleanly, redeemableMarkets, startChain } from './lib/chain.mjs';
import {
  afterForwarding, answer, answerLate, failWith, firstParamOnly, firstTimes, firstTimesEach, hang, hangUp, inTurn,
  passOn, rewriteResult, rpcError, startFaultProxy,
} from './lib/fault_proxy.mjs';

const LABEL = 'auto-redeem approval';
const OTHER_HASH = '0x' + 'ab'.repeat(32);
const HASH = /^0x[0-9a-f]{64}$/;

// Runs `body` with a fresh chain, the proxy in front of it and a server talking to the proxy;
// the server must end cleanly once its input is closed.
async function withProxiedChain(body) {
  const chain = await startChain();
  const proxy = await startFaultProxy(chain.anvil.url);
  const server = startStdio({ ZOLVA_PRIVATE_KEY: chain.wallet.privateKey, ZOLVA_RPC_URL: proxy.url },
    { binary: shortBoundsBinary() });
  let ended;
  try {
    await server.initialize();
    await body(chain, proxy, server);
  } finally {
    ended = await server.close();
    await proxy.close();
    await chain.stop();
  }
  checkEndedCleanly(ended);
}

// One writing call: flips the wallet's auto-redeem approval, so that it always sends.
async function flipAutoRedeem(chain, server) {
  const approved = await chain.market.isApprovedForAll(chain.wallet.address, chain.addresses.autoRedeemer);
  const started = Date.now();
  const result = toolText(await server.callTool('set_auto_redeem', { enabled: !approved }));
  return { ...result, ms: Date.now() - started };
}

const sends = (calls) => calls.filter((c) => c.method === 'eth_sendRawTransaction');
const lookups = (calls) => calls.filter((c) => c.method === 'eth_getTransactionByHash');
const sentHash = (call) => ethers.keccak256(call.params[0]);
// Every receipt is hidden from the server for its first two polls, so that block rounds run.
const receiptLate = firstTimesEach(2, answer(() => null));
const NO_FUNDS = 'insufficient funds for gas * price + value';

// Each case breaks the first writing call; a second one then runs on a healthy node. `first` is
// the first call's error text (none: it succeeds with its hash), `onChain` the transactions
// mined in the end (2 by default), `lookedUp` whether the first call asked the node for its
// transaction by hash, `before` what happens on the chain before the first call.
const cases = [
  {
    name: 'a block request fails (429) during the wait',
    faults: { eth_getTransactionReceipt: receiptLate, eth_getBlockByNumber: failWith(429, 'Too Many Requests') },
  },
  {
    name: 'a block request hangs during the wait',
    faults: { eth_getTransactionReceipt: receiptLate, eth_getBlockByNumber: hang },
  },
  {
    name: 'the block number is 2^64 - 1',
    // Every block asked for exists, up to the last one.
    faults: {
      eth_getTransactionReceipt: receiptLate,
      eth_blockNumber: rewriteResult(() => '0xffffffffffffffff'),
      eth_getBlockByNumber: answer((call) => ({ number: call.params[0], transactions: [] })),
    },
    check(proxy) {
      const blocks = proxy.calls.filter((c) => c.method === 'eth_getBlockByNumber');
      assert.ok(blocks.length <= 2 * proxy.methods().filter((m) => m === 'eth_blockNumber').length, `${blocks.length} block requests`);
      assert.ok(blocks.every((c) => c.params[0] === '0xffffffffffffffff'), JSON.stringify(blocks.map((c) => c.params[0])));
    },
  },
  {
    name: '100 blocks are mined between two writing calls',
    faults: { eth_getTransactionReceipt: receiptLate },
    async between(chain) { await chain.anvil.rpc('anvil_mine', ['0x64']); },
    async check(proxy, chain) {
      // After the idle gap only the newest blocks are fetched, not a backlog: the second
      // transaction's block is the head.
      const head = Number(await chain.anvil.rpc('eth_blockNumber'));
      const later = proxy.calls.slice(proxy.calls.indexOf(sends(proxy.calls)[1]));
      const fetched = later.filter((c) => c.method === 'eth_getBlockByNumber').map((c) => Number(c.params[0]));
      assert.ok(later.some((c) => c.method === 'eth_blockNumber'), 'a block round ran during the second wait');
      assert.ok(fetched.length >= 1 && fetched.every((n) => n >= head - 1), `blocks ${fetched} of head ${head}`);
    },
  },
  {
    name: 'a receipt of another transaction comes first',
    faults: {
      eth_getTransactionReceipt: firstTimes(2, rewriteResult((receipt) => ({ ...receipt, transactionHash: OTHER_HASH, status: '0x0' }))),
    },
  },
  {
    // An answer that cannot be read is a passing failure: the receipt is asked for again.
    name: 'a receipt answer over the value budget',
    faults: { eth_getTransactionReceipt: firstTimes(1, ({ call }) => ({
      body: `{"jsonrpc":"2.0","id":${call.id},"result":[${'{},'.repeat(700000)}{}]}`,
    })) },
    check: (proxy) => assert.ok(proxy.methods().filter((m) => m === 'eth_getTransactionReceipt').length >= 3),
  },
  {
    name: 'one receipt request is refused with HTTP status 429',
    faults: { eth_getTransactionReceipt: firstTimes(1, failWith(429, 'Too Many Requests')) },
    check: (proxy) => assert.ok(proxy.methods().filter((m) => m === 'eth_getTransactionReceipt').length >= 3),
  },
  {
    // A node that is down for the receipts: asked at every poll until 3 s of failures.
    name: 'every receipt request of the transaction fails',
    faults: { eth_getTransactionReceipt: firstParamOnly(failWith(502, 'Bad Gateway')) },
    first: (hash) => `${LABEL}: transaction ${hash} sent but not confirmed: the node answered eth_getTransactionReceipt with HTTP status 502: Bad Gateway`,
    check(proxy, chain, first, hash) {
      const polls = proxy.calls.filter((c) => c.method === 'eth_getTransactionReceipt' && c.params[0] === hash);
      assert.ok(polls.length >= 5, `${polls.length} receipt requests`);
      // The last one came once the window was over (less the time a request takes).
      const span = polls.at(-1).at - polls[0].at;
      assert.ok(span >= 2800, `receipt requests over ${span} ms`);
      assert.ok(first.ms >= 3000, `${first.ms} ms`);
    },
  },
  {
    // Only 0 and 1 are receipt statuses: a receipt with another is as unreadable as a failed
    // request, neither a success nor a revert.
    name: 'every receipt of the transaction has status 0x2',
    faults: { eth_getTransactionReceipt: firstParamOnly(rewriteResult((receipt) => receipt && { ...receipt, status: '0x2' })) },
    first: (hash) => `${LABEL}: transaction ${hash} sent but not confirmed: the node's receipt status 0x2 is neither 0 nor 1`,
    check(proxy, chain, first, hash) {
      const polls = proxy.calls.filter((c) => c.method === 'eth_getTransactionReceipt' && c.params[0] === hash);
      assert.ok(polls.length >= 5, `${polls.length} receipt requests`);
      assert.ok(first.ms >= 3000, `${first.ms} ms`);
    },
  },
  {
    name: 'the node takes the send, then the connection closes without an answer',
    faults: { eth_sendRawTransaction: firstTimes(1, afterForwarding(hangUp)) },
    lookedUp: true,
  },
  {
    // The look-up may reach a node that has not seen the transaction yet (a load balancer, slow
    // indexing); the server sent the transaction once, so nothing can be said of it but that it
    // may have been sent, and the answer names it.
    name: 'the node takes the send, the connection closes without an answer, and the look-up answers null',
    faults: {
      eth_sendRawTransaction: firstTimes(1, afterForwarding(hangUp)),
      eth_getTransactionByHash: firstTimes(1, answer(() => null)),
    },
    first: (hash) => new RegExp(`^${LABEL}: transaction ${hash} may have been sent: request to the node failed: .+$`),
    lookedUp: true,
    check: async (proxy, chain, first, hash) => assert.equal((await chain.walletTransactions())[0].hash, hash),
  },
  {
    // The node's word that it holds the transaction is enough: it is not looked up.
    name: 'the node takes the send, then the answer is "already known"',
    faults: { eth_sendRawTransaction: firstTimes(1, afterForwarding(rpcError(-32000, 'already known'))) },
  },
  {
    name: 'the node takes the send, then the answer is "AlreadyKnown", and a look-up would answer null',
    faults: {
      eth_sendRawTransaction: firstTimes(1, afterForwarding(rpcError(-32010, 'AlreadyKnown'))),
      eth_getTransactionByHash: answer(() => null),
    },
  },
  {
    name: 'the node takes the send, then the answer is "nonce too low"',
    faults: { eth_sendRawTransaction: firstTimes(1, afterForwarding(rpcError(-32000, 'nonce too low'))) },
    lookedUp: true,
  },
  {
    name: 'the send is refused and the node does not hold it',
    faults: { eth_sendRawTransaction: firstTimes(1, rpcError(-32000, NO_FUNDS)) },
    first: () => `${LABEL} failed: server returned an error response: error code -32000: ${NO_FUNDS}`,
    lookedUp: true,
    onChain: 1,
  },
  {
    // The node lags behind: it tells the server a nonce that another transaction of the wallet
    // has used meanwhile, and then refuses the send, which it never takes.
    name: 'the send is refused as "nonce too low" and the node does not hold it',
    async before(chain) {
      await chain.send(chain.wallet.connect(chain.anvil.provider).sendTransaction({ to: ethers.Wallet.createRandom().address, value: 1n }));
    },
    faults: { eth_getTransactionCount: firstTimes(1, answer(() => '0x0')) },
    first: () => new RegExp(`^${LABEL} failed: server returned an error response: error code -?\\d+: nonce too low`),
    lookedUp: true,
  },
  {
    name: 'the send is refused with HTTP status 429',
    faults: { eth_sendRawTransaction: firstTimes(1, failWith(429, 'Too Many Requests')) },
    first: () => `${LABEL} failed: the node answered eth_sendRawTransaction with HTTP status 429: Too Many Requests`,
    lookedUp: true,
    onChain: 1,
  },
  {
    name: 'a gateway passes the send on, then answers 504',
    faults: { eth_sendRawTransaction: firstTimes(1, afterForwarding(failWith(504, 'Gateway Timeout'))) },
    lookedUp: true,
  },
  {
    name: 'a gateway answers 504 without passing the send on',
    faults: { eth_sendRawTransaction: firstTimes(1, failWith(504, 'Gateway Timeout')) },
    first: (hash) => `${LABEL}: transaction ${hash} may have been sent: the node answered eth_sendRawTransaction with HTTP status 504: Gateway Timeout`,
    lookedUp: true,
    onChain: 1,
  },
  {
    name: 'the send is answered after the request time-out',
    faults: { eth_sendRawTransaction: firstTimes(1, answerLate(2500)) },
    lookedUp: true,
  },
  {
    // The node took the transaction and mined it, but neither answer came: its fate is unknown.
    name: 'the send and the look-up are answered after the request time-out',
    faults: { eth_sendRawTransaction: firstTimes(1, answerLate(2500)), eth_getTransactionByHash: firstTimes(1, answerLate(2500)) },
    first: (hash) => `${LABEL}: transaction ${hash} may have been sent: the node did not answer eth_sendRawTransaction within 2 seconds; `
      + 'looking the transaction up failed: the node did not answer eth_getTransactionByHash within 2 seconds',
    lookedUp: true,
  },
  {
    // The node takes the transaction and loses it; the block requests hang meanwhile, and the
    // wait still ends at its bound.
    name: 'a lost transaction',
    faults: {
      eth_sendRawTransaction: firstTimes(1, answer((call) => ethers.keccak256(call.params[0]))),
      eth_getBlockByNumber: hang,
    },
    first: (hash) => `${LABEL}: transaction ${hash} sent but not confirmed: no receipt within 5 seconds`,
    firstWithinMs: 6500,
    onChain: 1,
  },
];

test('node faults during writing calls: mined is reported as mined, an unknown fate by its hash, and the next call heals the nonce', async () => {
  for (const c of cases) {
    await withProxiedChain(async (chain, proxy, server) => {
      if (c.before) await c.before(chain);
      for (const [method, rule] of Object.entries(c.faults)) proxy.rule(method, rule);
      const first = await flipAutoRedeem(chain, server);
      const firstCalls = proxy.calls.slice();
      const firstSends = sends(firstCalls);
      const hash = firstSends[0] ? sentHash(firstSends[0]) : undefined;
      // One transaction, and the node got it once.
      assert.equal(firstSends.length, 1, c.name);
      // A failed send is looked up once, by the hash of its signed bytes.
      const firstLookups = lookups(firstCalls);
      assert.deepEqual(firstLookups.map((call) => call.params), c.lookedUp ? [[hash]] : [], c.name);
      if (c.first) {
        assert.equal(first.isError, true, `${c.name}: ${first.text}`);
        const expected = c.first(hash);
        if (expected instanceof RegExp) assert.match(first.text, expected, c.name);
        else assert.equal(first.text, expected, c.name);
      } else {
        assert.equal(first.isError, false, `${c.name}: ${first.text}`);
        assert.equal(JSON.parse(first.text).tx, hash, c.name);
        // Right after the send (and the look-up, if any) comes the receipt request.
        const after = firstCalls.slice(firstCalls.indexOf(firstSends.at(-1)) + 1).map((call) => call.method);
        const expected = [...(firstLookups.length ? ['eth_getTransactionByHash'] : []), 'eth_getTransactionReceipt'];
        assert.deepEqual(after.slice(0, expected.length), expected, c.name);
      }
      if (c.firstWithinMs) assert.ok(first.ms < c.firstWithinMs, `${c.name}: ${first.ms} ms`);

      if (c.between) await c.between(chain);
      const second = await flipAutoRedeem(chain, server);
      assert.equal(second.isError, false, `${c.name}: ${second.text}`);
      const secondCalls = proxy.calls.slice(firstCalls.length);
      const secondSends = sends(secondCalls);
      assert.equal(secondSends.length, 1, c.name);
      assert.equal(JSON.parse(second.text).tx, sentHash(secondSends[0]), c.name);
      assert.equal(secondCalls[secondCalls.indexOf(secondSends[0]) + 1].method, 'eth_getTransactionReceipt', c.name);

      // After a failed first call the nonce was asked of the node again; after one that the node
      // holds it counted on.
      const nonceReads = proxy.methods().filter((m) => m === 'eth_getTransactionCount').length;
      assert.equal(nonceReads, c.first ? 2 : 1, c.name);
      const txs = await chain.walletTransactions();
      assert.equal(txs.length, c.onChain ?? 2, c.name);
      assert.deepEqual(txs.map((tx) => Number(tx.nonce)), [...txs.keys()], c.name);
      for (const tx of txs) {
        assert.match(tx.hash, HASH);
        assert.equal((await chain.anvil.rpc('eth_getTransactionReceipt', [tx.hash])).status, '0x1', c.name);
      }
      if (!c.first) assert.equal(txs[0].hash, hash, c.name);
      assert.equal(txs.at(-1).hash, JSON.parse(second.text).tx, c.name);
      if (c.check) await c.check(proxy, chain, first, hash);
    });
  }
});

test('an answer over the value budget fails the read with the answer\'s parse error', async () => {
  await withProxiedChain(async (chain, proxy, server) => {
    proxy.rule('eth_call', ({ call }) => ({ body: `{"jsonrpc":"2.0","id":${call.id},"result":[${'{},'.repeat(700000)}{}]}` }));
    const { text, isError } = toolText(await server.callTool('get_wallet'));
    assert.equal(isError, true);
    assert.match(text, /^reading USDC balance failed: the node's answer to eth_call is not JSON-RPC: .+/);
  });
});

// Writing calls at once while sends break in mixed ways and every look-up reaches a node that
// has not seen the transaction yet: each signed transaction reaches the node once, every mined
// transaction is named in one answer, as sent or as one that may have been, and the nonces on
// the chain have no gap.
test('concurrent writing calls with mixed send faults: every mined transaction is named in an answer', async () => {
  const calls = 5;
  const rounds = 3;
  await withProxiedChain(async (chain, proxy, server) => {
    const markets = await redeemableMarkets(chain, calls * rounds + 1);
    proxy.rule('eth_sendRawTransaction', inTurn(
      afterForwarding(rpcError(-32000, 'already known')),
      afterForwarding(hangUp),
      passOn,
      rpcError(-32000, NO_FUNDS),
      afterForwarding(rpcError(-32000, 'Known transaction: 0x' + '12'.repeat(32))),
    ));
    proxy.rule('eth_getTransactionByHash', answer(() => null));
    const answers = [];
    for (let r = 0; r < rounds; r++) {
      const texts = await Promise.all(markets.slice(r * calls, (r + 1) * calls)
        .map((market) => server.callTool('redeem', { market }).then(toolText)));
      answers.push(...texts);
    }

    const signed = sends(proxy.calls).map((call) => call.params[0]);
    assert.equal(signed.length, calls * rounds);
    assert.equal(new Set(signed).size, signed.length, 'a signed transaction reached the node twice');
    const txs = await chain.walletTransactions();
    assert.deepEqual(txs.map((tx) => Number(tx.nonce)), [...txs.keys()]);
    const named = (text) => text.match(/0x[0-9a-f]{64}/g) ?? [];
    for (const tx of txs) {
      const naming = answers.filter((a) => named(a.text).includes(tx.hash));
      assert.equal(naming.length, 1, `${tx.hash} is named by ${naming.length} answers`);
      const { isError, text } = naming[0];
      assert.ok(!isError || text.includes(`transaction ${tx.hash} may have been sent: `), text);
    }
    // Refused sends failed and are not on the chain; the others are mined.
    const refused = answers.filter((a) => a.text.includes(NO_FUNDS));
    assert.equal(refused.length, rounds);
    assert.ok(refused.every((a) => a.isError && named(a.text).length === 0), JSON.stringify(refused));
    assert.equal(txs.length, calls * rounds - rounds);

    proxy.rule('eth_sendRawTransaction', passOn);
    const after = toolText(await server.callTool('redeem', { market: markets.at(-1) }));
    assert.equal(after.isError, false, after.text);
  });
});
