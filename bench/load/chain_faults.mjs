// The wallet tools against a node that misbehaves, for each server binary named on the command
// line, one after the other: anvil behind the tests' fault proxy, the server in local mode with
// the normal bounds. One line per binary and fault:
//   head 2^64-1   eth_blockNumber answers 0xffffffffffffffff and the first two receipt polls of
//                 each transaction answer null: set_auto_redeem's answer time (or none within
//                 WINDOW_S), the block requests in that window, and how long the process takes to
//                 end once its standard input is closed (killed after 5 s)
//   block 429     the first two receipt polls answer null and every eth_getBlockByNumber is
//                 answered 429: the answer and its time
//   100 blocks    100 blocks are mined after a first call, and the second call's first two
//                 receipt polls answer null: the request that follows its send, and its block
//                 and receipt requests
//   8 MiB answer  eth_call answered with 8 MiB of [{},{},...]: peak RSS after one get_wallet, and
//                 after 16 more at once
//   dropped       the node takes the send, then the proxy closes the connection without an
//                 answer: the answer and its time, the sends the proxy saw, the transactions mined
//   known         the node takes the send, then the proxy answers "already known": the same
//   known-null    as known, and the look-up by hash answers null (a node that lags behind)
//   dropped-null  as dropped, and the look-up by hash answers null
//   mixed         five redeem calls at once, three rounds; the sends in turn: taken and answered
//                 "already known", taken and the connection closed, passed on, refused for lack
//                 of funds, taken and answered "known transaction"; every look-up answers null:
//                 the copies of a signed transaction the proxy saw, and the mined transactions
//                 that no answer names or that an answer calls failed
//   status 0x2    every receipt of the transaction has status 0x2: the answer and its time
//   hiccup        the first receipt request is answered 429: the answer and its time
//   down          every receipt request of the transaction is answered 502: the answer, its time
//                 and the receipt requests made
//
// Usage: node chain_faults.mjs <label>=<binary> [<label>=<binary> ...]
// Settings: FAULTS ("head,429,idle,big,dropped,known,known-null,dropped-null,mixed,status2,hiccup,down"),
// WINDOW_S (8).
import fs from 'node:fs';
import { redeemableMarkets, startChain } from '../../tests/integration/lib/chain.mjs';
import {
  afterForwarding, answer, failWith, firstParamOnly, firstTimes, firstTimesEach, hangUp, inTurn, passOn, rewriteResult,
  rpcError, startFaultProxy,
} from '../../tests/integration/lib/fault_proxy.mjs';
import { startStdio, toolText, within } from '../../tests/integration/lib/harness.mjs';
import { binariesFromArgs } from './binaries.mjs';

const binaries = binariesFromArgs('node chain_faults.mjs <label>=<binary> ...');
const faults = (process.env.FAULTS || 'head,429,idle,big,dropped,known,known-null,dropped-null,mixed,status2,hiccup,down')
  .split(',');
const windowMs = Number(process.env.WINDOW_S || 8) * 1000;
const receiptLate = () => firstTimesEach(2, answer(() => null));

async function withChain(binary, body) {
  const chain = await startChain();
  const proxy = await startFaultProxy(chain.anvil.url);
  const server = startStdio({ ZOLVA_PRIVATE_KEY: chain.wallet.privateKey, ZOLVA_RPC_URL: proxy.url }, { binary });
  try {
    await server.initialize();
    return await body({ chain, proxy, server });
  } finally {
    server.kill();
    await proxy.close();
    await chain.stop();
  }
}

async function flipAutoRedeem(chain, server, timeoutMs = 600000) {
  const approved = await chain.market.isApprovedForAll(chain.wallet.address, chain.addresses.autoRedeemer);
  const started = Date.now();
  const reply = await within(timeoutMs, server.callTool('set_auto_redeem', { enabled: !approved }, timeoutMs + 1000), null);
  return { ms: Date.now() - started, result: reply && toolText(reply) };
}

const outcome = ({ ms, result }) => `${(ms / 1000).toFixed(1)} s, ${result.isError ? 'error' : 'ok'}: ${short(result.text)}`;
const count = (proxy, method) => proxy.methods().filter((m) => m === method).length;

// One writing call whose send the node takes before the proxy breaks the answer.
async function sendTaken({ chain, proxy, server }, rule) {
  proxy.rule('eth_sendRawTransaction', firstTimes(1, afterForwarding(rule)));
  const call = await flipAutoRedeem(chain, server);
  const mined = (await chain.walletTransactions()).length;
  return `${outcome(call)}; ${count(proxy, 'eth_sendRawTransaction')} sends seen, ${mined} mined`;
}

const short = (text) => { const one = text.replace(/\s+/g, ' '); return one.length > 170 ? `${one.slice(0, 170)}…` : one; };
const peakMiB = (pid) => Number(/^VmHWM:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

const measures = {
  async head({ chain, proxy, server }) {
    proxy.rule('eth_getTransactionReceipt', receiptLate());
    proxy.rule('eth_blockNumber', rewriteResult(() => '0xffffffffffffffff'));
    proxy.rule('eth_getBlockByNumber', answer((call) => ({ number: call.params[0], transactions: [] })));
    const { ms, result } = await flipAutoRedeem(chain, server, windowMs);
    const blocks = proxy.methods().filter((m) => m === 'eth_getBlockByNumber').length;
    const closed = Date.now();
    server.child.stdin.end();
    const ended = await within(5000, server.exited, null);
    const answered = result ? `answer after ${(ms / 1000).toFixed(1)} s` : `no answer within ${windowMs / 1000} s`;
    return `${answered}, ${blocks} block requests, ${ended ? `ended ${Date.now() - closed} ms after stdin closed` : 'still running 5 s after stdin closed'}`;
  },
  async 429({ chain, proxy, server }) {
    proxy.rule('eth_getTransactionReceipt', receiptLate());
    proxy.rule('eth_getBlockByNumber', failWith(429, 'Too Many Requests'));
    return outcome(await flipAutoRedeem(chain, server));
  },
  async idle({ chain, proxy, server }) {
    await flipAutoRedeem(chain, server);
    await chain.anvil.rpc('anvil_mine', ['0x64']);
    proxy.rule('eth_getTransactionReceipt', receiptLate());
    const from = proxy.calls.length;
    const { ms } = await flipAutoRedeem(chain, server);
    const later = proxy.methods().slice(from);
    const sent = later.indexOf('eth_sendRawTransaction');
    const count = (m) => later.filter((x) => x === m).length;
    return `${(ms / 1000).toFixed(1)} s; after the send: ${later[sent + 1]} first, then eth_blockNumber ${count('eth_blockNumber')}, `
      + `eth_getBlockByNumber ${count('eth_getBlockByNumber')}, eth_getTransactionReceipt ${count('eth_getTransactionReceipt')}`;
  },
  async big({ proxy, server }) {
    proxy.rule('eth_call', ({ call }) => ({ body: `{"jsonrpc":"2.0","id":${call.id},"result":[${'{},'.repeat(Math.floor(((8 << 20) - 100) / 3))}{}]}` }));
    await server.callTool('get_wallet');
    const one = peakMiB(server.child.pid);
    await Promise.all(Array.from({ length: 16 }, () => server.callTool('get_wallet')));
    return `peak RSS ${one.toFixed(0)} MiB after one get_wallet, ${peakMiB(server.child.pid).toFixed(0)} MiB after 16 at once`;
  },
  dropped: (context) => sendTaken(context, hangUp),
  known: (context) => sendTaken(context, rpcError(-32000, 'already known')),
  'known-null': (context) => {
    context.proxy.rule('eth_getTransactionByHash', answer(() => null));
    return sendTaken(context, rpcError(-32000, 'already known'));
  },
  'dropped-null': (context) => {
    context.proxy.rule('eth_getTransactionByHash', answer(() => null));
    return sendTaken(context, hangUp);
  },
  async mixed({ chain, proxy, server }) {
    const calls = 5;
    const markets = await redeemableMarkets(chain, 3 * calls);
    proxy.rule('eth_sendRawTransaction', inTurn(
      afterForwarding(rpcError(-32000, 'already known')), afterForwarding(hangUp), passOn,
      rpcError(-32000, 'insufficient funds for gas * price + value'),
      afterForwarding(rpcError(-32000, 'known transaction: 0x' + '12'.repeat(32)))));
    proxy.rule('eth_getTransactionByHash', answer(() => null));
    const answers = [];
    for (let start = 0; start < markets.length; start += calls) {
      answers.push(...await Promise.all(markets.slice(start, start + calls)
        .map((market) => server.callTool('redeem', { market }).then(toolText))));
    }
    const signed = proxy.calls.filter((c) => c.method === 'eth_sendRawTransaction').map((c) => c.params[0]);
    const txs = await chain.walletTransactions();
    const naming = (hash) => answers.filter((a) => a.text.includes(hash));
    const unnamed = txs.filter((tx) => naming(tx.hash).length === 0).length;
    const calledFailed = txs.filter((tx) => naming(tx.hash).some((a) => a.isError && !a.text.includes('may have been sent'))).length;
    return `${signed.length} sends seen for ${new Set(signed).size} signed transactions; ${txs.length} mined, `
      + `${unnamed} named by no answer, ${calledFailed} named as failed`;
  },
  async status2({ chain, proxy, server }) {
    proxy.rule('eth_getTransactionReceipt', firstParamOnly(rewriteResult((receipt) => receipt && { ...receipt, status: '0x2' })));
    return outcome(await flipAutoRedeem(chain, server));
  },
  async hiccup({ chain, proxy, server }) {
    proxy.rule('eth_getTransactionReceipt', firstTimes(1, failWith(429, 'Too Many Requests')));
    return outcome(await flipAutoRedeem(chain, server));
  },
  async down({ chain, proxy, server }) {
    proxy.rule('eth_getTransactionReceipt', firstParamOnly(failWith(502, 'Bad Gateway')));
    const call = await flipAutoRedeem(chain, server);
    return `${outcome(call)}; ${count(proxy, 'eth_getTransactionReceipt')} receipt requests`;
  },
};

console.log('fault       binary      result');
for (const fault of faults) {
  for (const binary of binaries) {
    const line = await withChain(binary.path, (context) => measures[fault](context));
    console.log(`${fault.padEnd(10)}  ${binary.label.padEnd(10)}  ${line}`);
  }
}
// The fault proxy's fetches to stopped nodes may hold the event loop open a while longer.
process.exit(0);
