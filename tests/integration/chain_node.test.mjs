// The JSON-RPC provider as a fake node sees it: exactly the requests each tool needs, in order,
// with their parameters; transactions filled, signed and sent as type 2; and every kind of bad
// answer ending the call with its text.
import assert from 'node:assert/strict';
import test from 'node:test';
import { ethers } from 'ethers';
import { shortBoundsBinary, startStdio, toolText } from './lib/harness.mjs';
import { buildContracts, checkEndedCleanly } from './lib/chain.mjs';
import { nullResult, startFakeNode, word } from './lib/fake_node.mjs';

const contracts = buildContracts();
const wallet = ethers.Wallet.createRandom();
const lower = (a) => a.toLowerCase();
const MARKET = '0x' + '5e'.repeat(31) + '01';

async function withNode(answer, body, env = {}, options = {}) {
  const node = await startFakeNode(answer);
  const server = startStdio({ ZOLVA_PRIVATE_KEY: wallet.privateKey, ZOLVA_RPC_URL: node.url, ...env }, options);
  let result;
  let ended;
  try {
    await server.initialize();
    result = await body(node, server);
  } finally {
    ended = await server.close();
    await node.close();
  }
  checkEndedCleanly(ended);
  return result;
}

const call = async (server, name, args = {}) => toolText(await server.callTool(name, args));

test('get_wallet makes exactly its five reads, in order, at "latest", and nothing else', async () => {
  const answers = [word(0), word(3), word(0)];
  await withNode((method) => (method === 'eth_getBalance' ? '0xde0b6b3a7640000' : answers.shift() ?? word(1)), async (node, server) => {
    const { text, isError } = await call(server, 'get_wallet');
    assert.equal(isError, false, text);
    assert.deepEqual(JSON.parse(text), {
      address: wallet.address, auto_redeem: true, can_sell_tokens: false, eth: '1.000000000000000000',
      ready_to_trade: false, usdc: '0.000000', usdc_allowance_to_exchange: '0.000003',
    });
    const me = lower(wallet.address).slice(2).padStart(64, '0');
    const pad = (a) => lower(a).slice(2).padStart(64, '0');
    assert.deepEqual(node.calls.map((c) => [c.method, c.params]), [
      ['eth_getBalance', [lower(wallet.address), 'latest']],
      ['eth_call', [{ to: lower(contracts.usdc), data: '0x70a08231' + me }, 'latest']],
      ['eth_call', [{ to: lower(contracts.usdc), data: '0xdd62ed3e' + me + pad(contracts.exchange) }, 'latest']],
      ['eth_call', [{ to: lower(contracts.market), data: '0xe985e9c5' + me + pad(contracts.exchange) }, 'latest']],
      ['eth_call', [{ to: lower(contracts.market), data: '0xe985e9c5' + me + pad(contracts.autoRedeemer) }, 'latest']],
    ]);
    // JSON-RPC 2.0 records with their fields in declared order.
    assert.match(node.calls[0].body, /^\{"jsonrpc":"2\.0","id":\d+,"method":"eth_getBalance","params":\[/);
  });
});

test('a bad answer of the node ends get_wallet with the step\'s label and its reason', async () => {
  const cases = [
    { reply: { error: { code: -32000, message: 'header not found' } },
      text: 'server returned an error response: error code -32000: header not found' },
    { reply: { raw: { status: 200, body: 'garbage' } }, text: /^the node's answer to eth_call is not JSON-RPC: / },
    { reply: { raw: { status: 502, body: 'bad gateway' } }, text: 'the node answered eth_call with HTTP status 502: bad gateway' },
    { reply: { raw: { status: 200, body: { jsonrpc: '2.0', id: 1 } } }, text: 'the node\'s answer to eth_call is not JSON-RPC: no result' },
    { reply: '0x', text: 'contract call to `balanceOf` returned no data ("0x"); the called address might not be a contract' },
    { reply: '0x' + '00'.repeat(31), text: 'answer of `balanceOf` is too short: 31 bytes, 32 needed' },
    { reply: 'zz', text: 'the node\'s call answer is not a hex string' },
    { reply: 42, text: 'the node\'s call answer is not a hex string' },
  ];
  for (const c of cases) {
    await withNode((method) => (method === 'eth_getBalance' ? '0x1' : c.reply), async (node, server) => {
      const { text, isError } = await call(server, 'get_wallet');
      assert.equal(isError, true, text);
      assert.ok(text.startsWith('reading USDC balance failed: '), text);
      const reason = text.slice('reading USDC balance failed: '.length);
      if (c.text instanceof RegExp) assert.match(reason, c.text);
      else assert.equal(reason, c.text);
      assert.deepEqual(node.methods(), ['eth_getBalance', 'eth_call']);
    });
  }
  await withNode(() => ({ error: { code: -32601, message: 'nope' } }), async (node, server) => {
    assert.deepEqual(await call(server, 'get_wallet'), {
      text: 'reading ETH balance failed: server returned an error response: error code -32601: nope', isError: true,
    });
  });
});

test('a failing third read of get_wallet stops it there', async () => {
  let calls = 0;
  await withNode((method) => (method === 'eth_getBalance' ? '0x0' : ++calls === 2 ? { error: { code: 3, message: 'execution reverted' } } : word(1)),
    async (node, server) => {
      assert.deepEqual(await call(server, 'get_wallet'), {
        text: 'reading USDC allowance failed: server returned an error response: error code 3: execution reverted', isError: true,
      });
      assert.equal(node.calls.length, 3);
    });
});

// A node that mines whatever it is sent: it remembers the raw transactions and answers their
// receipts with `status`.
function miningNode({ status = '0x1', chainId = '0xaa36a7', count = '0x5', receipt } = {}) {
  const sent = [];
  const answer = (method, params) => {
    switch (method) {
      case 'eth_call': return word(0);
      case 'eth_estimateGas': return '0xb411';
      case 'eth_feeHistory': return { oldestBlock: '0x1', baseFeePerGas: ['0x10', '0x20', '0x3b9aca00'], gasUsedRatio: [0.5, 0.5], reward: [['0x5'], ['0x0'], ['0x9']] };
      case 'eth_chainId': return chainId;
      case 'eth_getTransactionCount': return count;
      case 'eth_sendRawTransaction': sent.push(params[0]); return ethers.keccak256(params[0]);
      case 'eth_getTransactionReceipt': return receipt ? receipt(params[0]) : { status, transactionHash: params[0] };
      // The node holds what it took; null for anything else.
      case 'eth_getTransactionByHash': return sent.some((raw) => ethers.keccak256(raw) === params[0])
        ? { hash: params[0] } : nullResult;
      case 'eth_blockNumber': return '0x10';
      case 'eth_getBlockByNumber': return { number: params[0], transactions: [] };
      default: return { error: { code: -32601, message: `unexpected ${method}` } };
    }
  };
  return { sent, answer };
}

test('a transaction is filled from the node once, signed locally as type 2, and counted on', async () => {
  const node = miningNode();
  await withNode(node.answer, async (fake, server) => {
    const first = await call(server, 'set_auto_redeem', { enabled: true });
    assert.equal(first.isError, false, first.text);
    const fillMethods = fake.methods().filter((m) => !['eth_blockNumber', 'eth_getBlockByNumber'].includes(m));
    assert.deepEqual(fillMethods, ['eth_call', 'eth_estimateGas', 'eth_feeHistory', 'eth_chainId',
      'eth_getTransactionCount', 'eth_sendRawTransaction', 'eth_getTransactionReceipt']);
    const estimate = fake.calls.find((c) => c.method === 'eth_estimateGas');
    assert.deepEqual(estimate.params, [{ from: lower(wallet.address), to: lower(contracts.market),
      data: '0xa22cb465' + lower(contracts.autoRedeemer).slice(2).padStart(64, '0') + '1'.padStart(64, '0') }]);
    assert.deepEqual(fake.calls.find((c) => c.method === 'eth_getTransactionCount').params, [lower(wallet.address), 'pending']);

    const tx = ethers.Transaction.from(node.sent[0]);
    assert.equal(tx.type, 2);
    assert.equal(tx.chainId, 11155111n);
    assert.equal(tx.from, wallet.address);
    assert.equal(tx.nonce, 5);
    assert.equal(tx.gasLimit, 0xb411n);
    assert.equal(tx.maxPriorityFeePerGas, 7n);  // median of the non-zero rewards 5 and 9
    assert.equal(tx.maxFeePerGas, 2n * 1000000000n + 7n);
    assert.equal(tx.value, 0n);
    assert.equal(JSON.parse(first.text).tx, ethers.keccak256(node.sent[0]));

    const before = fake.calls.length;
    const second = await call(server, 'set_auto_redeem', { enabled: true });
    assert.equal(second.isError, false, second.text);
    const later = fake.methods().slice(before);
    assert.ok(!later.includes('eth_chainId') && !later.includes('eth_getTransactionCount'), later.join());
    assert.equal(ethers.Transaction.from(node.sent[1]).nonce, 6);
  });
});

// The receipt the node cannot give is asked for until the failure window is over: the server
// with short bounds gives up after 3 s of failures.
test('send_and_confirm texts: a revert, a failed send, and a receipt the node cannot give', async () => {
  const cases = [
    { node: miningNode({ status: '0x0' }), text: (h) => `auto-redeem approval: transaction ${h} reverted` },
    { node: miningNode({ receipt: () => ({ error: { code: -32005, message: 'limit exceeded' } }) }),
      text: (h) => `auto-redeem approval: transaction ${h} sent but not confirmed: server returned an error response: error code -32005: limit exceeded`,
      options: { binary: shortBoundsBinary() } },
    { node: miningNode({ chainId: { error: { code: -32000, message: 'no chain' } } }),
      text: () => 'auto-redeem approval failed: server returned an error response: error code -32000: no chain' },
  ];
  for (const c of cases) {
    await withNode(c.node.answer, async (fake, server) => {
      const { text, isError } = await call(server, 'set_auto_redeem', { enabled: true });
      assert.equal(isError, true);
      const hash = c.node.sent[0] ? ethers.keccak256(c.node.sent[0]) : undefined;
      assert.equal(text, c.text(hash));
      if (hash) assert.equal(hash, hash.toLowerCase());
    }, {}, c.options);
  }
});

// The node is asked whether it holds the refused transaction; it does not.
test('a refused send makes the next transaction ask the node for the nonce again', async () => {
  const node = miningNode();
  let refuse = true;
  const answer = (method, params) => {
    if (method === 'eth_sendRawTransaction' && refuse) { refuse = false; return { error: { code: -32000, message: 'nonce too low' } }; }
    return node.answer(method, params);
  };
  await withNode(answer, async (fake, server) => {
    assert.deepEqual(await call(server, 'set_auto_redeem', { enabled: true }), {
      text: 'auto-redeem approval failed: server returned an error response: error code -32000: nonce too low', isError: true,
    });
    const again = await call(server, 'set_auto_redeem', { enabled: true });
    assert.equal(again.isError, false, again.text);
    assert.equal(fake.methods().filter((m) => m === 'eth_getTransactionCount').length, 2);
    assert.equal(fake.methods().filter((m) => m === 'eth_chainId').length, 1);
    assert.equal(fake.methods().filter((m) => m === 'eth_getTransactionByHash').length, 1);
  });
});

test('close_position reads the up balance first and stops when it fails', async () => {
  await withNode(() => ({ error: { code: -32000, message: 'boom' } }), async (node, server) => {
    assert.deepEqual(await call(server, 'close_position', { market: MARKET, outcome: 'sideways' }), {
      text: 'reading token balance failed: server returned an error response: error code -32000: boom', isError: true,
    });
    assert.equal(node.calls.length, 1);
  });
});
