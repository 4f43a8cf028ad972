// get_wallet, approve_trading and set_auto_redeem against a real chain (anvil with the test
// contracts at the build's addresses), and their refusals before any chain work.
import assert from 'node:assert/strict';
import test from 'node:test';
import { ethers } from 'ethers';
import { startFakeService, startStdio, toolText } from './lib/harness.mjs';
import { checkSignedByWallet, checkWalletTransaction, withChainServer } from './lib/chain.mjs';

const U64_MAX = (1n << 64n) - 1n;
const U256_MAX = (1n << 256n) - 1n;

async function call(server, name, args = {}) {
  return toolText(await server.callTool(name, args));
}

async function walletAnswer(server) {
  const { text, isError } = await call(server, 'get_wallet');
  assert.equal(isError, false, text);
  return JSON.parse(text);
}

test('get_wallet reports balances, allowance and approvals with their exact texts', async () => {
  await withChainServer(async (chain, server) => {
    await chain.anvil.rpc('anvil_setBalance', [chain.wallet.address, '0x1']);
    await chain.send(chain.usdc.setBalance(chain.wallet.address, 2500000n));
    const { text } = await call(server, 'get_wallet');
    assert.equal(text, [
      '{',
      `  "address": "${chain.wallet.address}",`,
      '  "auto_redeem": false,',
      '  "can_sell_tokens": false,',
      '  "eth": "0.000000000000000001",',
      '  "ready_to_trade": false,',
      '  "usdc": "2.500000",',
      '  "usdc_allowance_to_exchange": "0.000000"',
      '}',
    ].join('\n'));
  });
});

test('get_wallet: allowance thresholds and readiness', async () => {
  await withChainServer(async (chain, server) => {
    const { exchange, autoRedeemer } = chain.addresses;
    const cases = [
      { allowance: U64_MAX, approved: false, text: '18446744073709.551615', ready: false },
      { allowance: U64_MAX + 1n, approved: true, text: 'unlimited', ready: true },
      { allowance: U256_MAX, approved: true, text: 'unlimited', ready: true },
      { allowance: 5000000n, approved: true, text: '5.000000', ready: true },
      { allowance: 0n, approved: true, text: '0.000000', ready: false },
    ];
    for (const c of cases) {
      await chain.send(chain.usdc.setAllowance(chain.wallet.address, exchange, c.allowance));
      await chain.anvil.rpc('anvil_impersonateAccount', [chain.wallet.address]);
      const asWallet = await chain.anvil.provider.getSigner(chain.wallet.address);
      await chain.send(chain.market.connect(asWallet).setApprovalForAll(exchange, c.approved));
      await chain.send(chain.market.connect(asWallet).setApprovalForAll(autoRedeemer, !c.approved));
      await chain.anvil.rpc('anvil_stopImpersonatingAccount', [chain.wallet.address]);
      const answer = await walletAnswer(server);
      assert.equal(answer.usdc_allowance_to_exchange, c.text, `allowance ${c.allowance}`);
      assert.equal(answer.can_sell_tokens, c.approved);
      assert.equal(answer.auto_redeem, !c.approved);
      assert.equal(answer.ready_to_trade, c.ready, `allowance ${c.allowance}`);
    }
  });
});

test('approve_trading sends only what is missing, then answers "already approved"', async () => {
  await withChainServer(async (chain, server) => {
    const { exchange } = chain.addresses;
    // Allowance 5 USDC and the exchange already an operator: only the USDC approve goes out.
    await chain.send(chain.usdc.setAllowance(chain.wallet.address, exchange, 5000000n));
    await chain.anvil.rpc('anvil_impersonateAccount', [chain.wallet.address]);
    await chain.send(chain.market.connect(await chain.anvil.provider.getSigner(chain.wallet.address)).setApprovalForAll(exchange, true));
    await chain.anvil.rpc('anvil_stopImpersonatingAccount', [chain.wallet.address]);
    const before = (await chain.walletTransactions()).length;

    const first = await call(server, 'approve_trading');
    assert.equal(first.isError, false, first.text);
    const answer = JSON.parse(first.text);
    assert.deepEqual(Object.keys(answer), ['usdc_approve_tx']);
    assert.match(answer.usdc_approve_tx, /^0x[0-9a-f]{64}$/);
    const sent = (await chain.walletTransactions()).slice(before);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].hash, answer.usdc_approve_tx);
    checkWalletTransaction(assert, sent[0], chain.wallet, chain.addresses.usdc,
      chain.usdcInterface.encodeFunctionData('approve', [exchange, U256_MAX]));
    await checkSignedByWallet(assert, chain, answer.usdc_approve_tx);
    assert.equal(await chain.usdc.allowance(chain.wallet.address, exchange), U256_MAX);

    const again = await call(server, 'approve_trading');
    assert.deepEqual(again, { text: '{\n  "status": "already approved"\n}', isError: false });
    assert.equal((await chain.walletTransactions()).length, before + 1);
  });
});

test('approve_trading on a fresh wallet sends both approvals, the USDC one first', async () => {
  await withChainServer(async (chain, server) => {
    const { exchange } = chain.addresses;
    const { text, isError } = await call(server, 'approve_trading');
    assert.equal(isError, false, text);
    const answer = JSON.parse(text);
    assert.deepEqual(Object.keys(answer), ['token_approve_tx', 'usdc_approve_tx']);
    const sent = await chain.walletTransactions();
    assert.deepEqual(sent.map((tx) => tx.hash), [answer.usdc_approve_tx, answer.token_approve_tx]);
    assert.deepEqual(sent.map((tx) => Number(tx.nonce)), [0, 1]);
    checkWalletTransaction(assert, sent[1], chain.wallet, chain.addresses.market,
      chain.marketInterface.encodeFunctionData('setApprovalForAll', [exchange, true]));
    await checkSignedByWallet(assert, chain, answer.token_approve_tx);
    assert.equal(await chain.market.isApprovedForAll(chain.wallet.address, exchange), true);
    const wallet = await walletAnswer(server);
    assert.equal(wallet.ready_to_trade, true);
    assert.equal(wallet.usdc_allowance_to_exchange, 'unlimited');
  });
});

test('approve_trading: an allowance of exactly 2^64 - 1 counts as approved', async () => {
  await withChainServer(async (chain, server) => {
    const { exchange } = chain.addresses;
    await chain.send(chain.usdc.setAllowance(chain.wallet.address, exchange, U64_MAX));
    const { text, isError } = await call(server, 'approve_trading');
    assert.equal(isError, false, text);
    assert.deepEqual(Object.keys(JSON.parse(text)), ['token_approve_tx']);
  });
});

test('set_auto_redeem switches the auto-redeemer on and off, and says when nothing changes', async () => {
  await withChainServer(async (chain, server) => {
    const { autoRedeemer } = chain.addresses;
    assert.deepEqual(await call(server, 'set_auto_redeem', { enabled: false }),
      { text: '{\n  "auto_redeem": false,\n  "status": "already set"\n}', isError: false });

    const on = await call(server, 'set_auto_redeem', { enabled: true });
    assert.equal(on.isError, false, on.text);
    const onAnswer = JSON.parse(on.text);
    assert.equal(onAnswer.auto_redeem, true);
    assert.deepEqual(Object.keys(onAnswer), ['auto_redeem', 'tx']);
    const [tx] = await chain.walletTransactions();
    assert.equal(tx.hash, onAnswer.tx);
    checkWalletTransaction(assert, tx, chain.wallet, chain.addresses.market,
      chain.marketInterface.encodeFunctionData('setApprovalForAll', [autoRedeemer, true]));
    assert.equal((await walletAnswer(server)).auto_redeem, true);

    assert.deepEqual(await call(server, 'set_auto_redeem', { enabled: true }),
      { text: '{\n  "auto_redeem": true,\n  "status": "already set"\n}', isError: false });
    const off = JSON.parse((await call(server, 'set_auto_redeem', { enabled: false })).text);
    assert.equal(off.auto_redeem, false);
    assert.equal(await chain.market.isApprovedForAll(chain.wallet.address, autoRedeemer), false);
  });
});

test('a chain that cannot serve a step ends the tool with that step\'s label and the node\'s reason', async () => {
  await withChainServer(async (chain, server) => {
    const { usdc, market } = chain.addresses;
    const cases = [
      { setup: [['anvil_setCode', [usdc, '0x60006000fd']]], tool: 'approve_trading', args: {},
        text: 'reading USDC allowance failed: server returned an error response: error code 3: execution reverted' },
      { setup: [['anvil_setCode', [usdc, '0x']]], tool: 'get_wallet', args: {},
        text: 'reading USDC balance failed: contract call to `balanceOf` returned no data ("0x"); the called address might not be a contract' },
      { setup: [['anvil_setCode', [market, '0x']]], tool: 'set_auto_redeem', args: { enabled: true },
        text: 'reading auto-redeem approval failed: contract call to `isApprovedForAll` returned no data ("0x"); the called address might not be a contract' },
    ];
    for (const c of cases) {
      for (const [method, params] of c.setup) await chain.anvil.rpc(method, params);
      assert.deepEqual(await call(server, c.tool, c.args), { text: c.text, isError: true }, c.tool);
    }
  });
});

test('a wallet without ETH for gas fails at sending, with the node\'s reason and no hash', async () => {
  await withChainServer(async (chain, server) => {
    await chain.anvil.rpc('anvil_setBalance', [chain.wallet.address, '0x0']);
    const { text, isError } = await call(server, 'set_auto_redeem', { enabled: true });
    assert.equal(isError, true);
    assert.match(text, /^auto-redeem approval failed: server returned an error response: error code -?\d+: .*insufficient funds/i);
    assert.doesNotMatch(text, /0x[0-9a-f]{64}/);
    assert.equal((await chain.walletTransactions()).length, 0);
    // The counter was not left ahead of the chain: with ETH, the next send goes through at nonce 0.
    await chain.anvil.rpc('anvil_setBalance', [chain.wallet.address, ethers.toQuantity(ethers.parseEther('1'))]);
    const retry = await call(server, 'set_auto_redeem', { enabled: true });
    assert.equal(retry.isError, false, retry.text);
    const [tx] = await chain.walletTransactions();
    assert.equal(Number(tx.nonce), 0);
  });
});

test('wallet tools refuse in order: read-only first, then the missing wallet, before any request', async () => {
  const node = await startFakeService(() => ({ body: { jsonrpc: '2.0', id: 1, result: '0x0' } }));
  try {
    const readOnly = 'the server runs in read-only mode (ZOLVA_READ_ONLY)';
    const noWallet = 'no wallet configured: set ZOLVA_PRIVATE_KEY in the MCP server settings';
    const cases = [
      // The switch's words count in any letter case.
      { env: { ZOLVA_READ_ONLY: 'true' }, tool: 'approve_trading', args: {}, text: readOnly },
      { env: { ZOLVA_READ_ONLY: 'TRUE' }, tool: 'set_auto_redeem', args: { enabled: true }, text: readOnly },
      { env: { ZOLVA_READ_ONLY: ' Yes ' }, tool: 'redeem', args: { market: 'junk' }, text: readOnly },
      { env: { ZOLVA_READ_ONLY: 'on' }, tool: 'close_position', args: { market: 'junk' }, text: readOnly },
      { env: { ZOLVA_READ_ONLY: 'ON' }, tool: 'approve_trading', args: {}, text: readOnly },
      { env: { ZOLVA_READ_ONLY: 'true' }, tool: 'get_wallet', args: {}, text: noWallet },
      { env: { ZOLVA_READ_ONLY: 'Off' }, tool: 'approve_trading', args: {}, text: noWallet },
      { env: {}, tool: 'get_wallet', args: {}, text: noWallet },
      { env: {}, tool: 'approve_trading', args: {}, text: noWallet },
      { env: {}, tool: 'set_auto_redeem', args: { enabled: false }, text: noWallet },
      { env: {}, tool: 'redeem', args: { market: 'junk' }, text: noWallet },
      { env: {}, tool: 'close_position', args: { market: 'junk' }, text: noWallet },
    ];
    for (const c of cases) {
      const server = startStdio({ ZOLVA_RPC_URL: node.url, ...c.env });
      try {
        await server.initialize();
        assert.deepEqual(await call(server, c.tool, c.args), { text: c.text, isError: true }, `${c.tool} ${JSON.stringify(c.env)}`);
      } finally {
        await server.close();
      }
    }
    assert.equal(node.requests.length, 0);
  } finally {
    await node.close();
  }
});

test('get_wallet works in a read-only local server with a wallet', async () => {
  await withChainServer(async (chain, server) => {
    const answer = await walletAnswer(server);
    assert.equal(answer.address, chain.wallet.address);
    assert.equal(answer.eth, '100.000000000000000000');
  }, { ZOLVA_READ_ONLY: 'true' });
});
