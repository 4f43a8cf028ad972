// A real chain for the wallet tools: anvil on 127.0.0.1 (port 0, chain id 11155111) with small
// test contracts, compiled by solc, placed at the build's four contract addresses.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ethers } from 'ethers';
import { serverBinary } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

export const CHAIN_ID = 11155111n;

// The binary shipped inside the platform's registry package; nothing is fetched at run time.
function anvilBinary() {
  const pkg = require.resolve('@foundry-rs/anvil-linux-amd64/package.json');
  return path.join(path.dirname(pkg), 'bin', 'anvil');
}

// The four contract addresses that the built server was configured with.
export function buildContracts() {
  const header = path.join(path.dirname(serverBinary()), 'generated', 'common', 'build_settings.hpp');
  const text = fs.readFileSync(header, 'utf8');
  const read = (name) => ethers.getAddress(text.match(new RegExp(`${name} = "(0x[0-9a-fA-F]{40})"`))[1]);
  return {
    exchange: read('exchange_contract'),
    usdc: read('usdc_contract'),
    market: read('market_contract'),
    autoRedeemer: read('auto_redeemer_contract'),
  };
}

let compiled;
// Runtime bytecode and ABI of each test contract. solc takes seconds to load, so the output is
// kept in the temporary directory under a hash of the compiler version, settings and sources.
export function testContracts() {
  if (compiled) return compiled;
  const solcVersion = require('solc/package.json').version;
  const dir = path.join(here, '..', 'contracts');
  const sources = {};
  for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.sol')).sort()) {
    sources[file] = { content: fs.readFileSync(path.join(dir, file), 'utf8') };
  }
  const input = {
    language: 'Solidity',
    sources,
    settings: { optimizer: { enabled: true, runs: 200 }, outputSelection: { '*': { '*': ['abi', 'evm.deployedBytecode.object'] } } },
  };
  const key = crypto.createHash('sha256').update(solcVersion).update(JSON.stringify(input)).digest('hex');
  const cacheFile = path.join(os.tmpdir(), `zolva-test-contracts-${key}.json`);
  try {
    compiled = JSON.parse(fs.readFileSync(cacheFile, 'utf8'));
    return compiled;
  } catch {
    // not compiled yet
  }
  const output = JSON.parse(require('solc').compile(JSON.stringify(input)));
  const errors = (output.errors ?? []).filter((e) => e.severity === 'error');
  if (errors.length) throw new Error(errors.map((e) => e.formattedMessage).join('\n'));
  compiled = {};
  for (const [file, contracts] of Object.entries(output.contracts)) {
    for (const [name, c] of Object.entries(contracts)) {
      compiled[name] = { abi: c.abi, code: '0x' + c.evm.deployedBytecode.object, file };
    }
  }
  // Written whole under another name first, so that a concurrent reader never sees half a file.
  const partial = `${cacheFile}.${process.pid}`;
  fs.writeFileSync(partial, JSON.stringify(compiled));
  fs.renameSync(partial, cacheFile);
  return compiled;
}

// Starts anvil on a port of the system's choice; resolves once it listens.
export async function startAnvil(extraArgs = []) {
  const child = spawn(anvilBinary(), ['--host', '127.0.0.1', '--port', '0', '--chain-id', String(CHAIN_ID), ...extraArgs], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const exited = new Promise((resolve) => child.on('close', resolve));
  const url = await new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`anvil did not start: ${output}`)), 15000);
    const onData = (d) => {
      output += d;
      const m = output.match(/Listening on (127\.0\.0\.1:\d+)/);
      if (m) { clearTimeout(t); resolve(`http://${m[1]}`); }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    exited.then(() => { clearTimeout(t); reject(new Error(`anvil ended: ${output}`)); });
  });
  child.stdout.resume();
  child.stderr.resume();
  const provider = new ethers.JsonRpcProvider(url, Number(CHAIN_ID), { staticNetwork: true, batchMaxCount: 1, pollingInterval: 20 });
  return {
    url,
    provider,
    rpc: (method, params = []) => provider.send(method, params),
    async stop() {
      provider.destroy();
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// anvil with the test contracts at the build's addresses, and a funded wallet: a fresh one, or
// the one of `walletKey`.
// `usdc` and `market` are ethers contracts that send their helper calls from a funded helper
// account of anvil's (never the wallet under test).
export async function startChain({ walletKey } = {}) {
  const anvil = await startAnvil();
  const addresses = buildContracts();
  const contracts = testContracts();
  await anvil.rpc('anvil_setCode', [addresses.usdc, contracts.TestUsdc.code]);
  await anvil.rpc('anvil_setCode', [addresses.market, contracts.TestMarket.code]);
  const wallet = walletKey ? new ethers.Wallet(walletKey) : ethers.Wallet.createRandom();
  await anvil.rpc('anvil_setBalance', [wallet.address, ethers.toQuantity(ethers.parseEther('100'))]);
  const accounts = await anvil.rpc('eth_accounts');
  const helper = await anvil.provider.getSigner(accounts[0]);
  const usdc = new ethers.Contract(addresses.usdc, contracts.TestUsdc.abi, helper);
  const market = new ethers.Contract(addresses.market, contracts.TestMarket.abi, helper);
  const marketInterface = new ethers.Interface(contracts.TestMarket.abi);
  const usdcInterface = new ethers.Interface(contracts.TestUsdc.abi);
  return {
    anvil,
    addresses,
    wallet,
    usdc,
    market,
    marketInterface,
    usdcInterface,
    // The helper transactions wait for their receipts, so the chain is in place afterwards. The
    // receipt is polled here: ethers' wait() follows new blocks, and when anvil mines the
    // transaction after wait()'s first look but before its block watch begins, no later block
    // comes to wake it.
    async send(contractCall) {
      const tx = await contractCall;
      for (let attempt = 0; attempt < 1000; attempt++) {
        const receipt = await anvil.rpc('eth_getTransactionReceipt', [tx.hash]);
        if (receipt) {
          if (receipt.status !== '0x1') throw new Error(`helper transaction ${tx.hash} reverted`);
          return;
        }
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      throw new Error(`helper transaction ${tx.hash} was not mined`);
    },
    // Every transaction of the wallet under test, in block order, as anvil recorded it.
    async walletTransactions() {
      const latest = Number(await anvil.rpc('eth_blockNumber'));
      const found = [];
      for (let n = 0; n <= latest; n++) {
        const block = await anvil.rpc('eth_getBlockByNumber', [ethers.toQuantity(n), true]);
        for (const tx of block.transactions) {
          if (tx.from.toLowerCase() === wallet.address.toLowerCase()) found.push(tx);
        }
      }
      return found;
    },
    stop: () => anvil.stop(),
  };
}

export function tokenId(marketId, outcome) {
  return BigInt(ethers.solidityPackedKeccak256(['bytes32', 'uint8'], [marketId, outcome]));
}

// `count` markets resolved up, with up tokens of the wallet's in each, ready for `redeem`: their
// ids, 0x{byte repeated}{index}.
export async function redeemableMarkets(chain, count, byte = 'd0') {
  const markets = Array.from({ length: count }, (_, i) => '0x' + byte.repeat(31) + i.toString(16).padStart(2, '0'));
  for (const [i, market] of markets.entries()) {
    await chain.send(chain.market.setMarket(market, '0x00000000000000000000000000000000000000aa', 0));
    await chain.send(chain.market.setTokenBalance(chain.wallet.address, tokenId(market, 0), 1000000n + BigInt(i)));
  }
  return markets;
}

// Checks what every sent transaction must be: type 2, chain 11155111, from the wallet, with the
// expected target and calldata. `tx` is a transaction as anvil returns it.
export function checkWalletTransaction(assert, tx, wallet, to, data) {
  assert.equal(Number(tx.type), 2, 'type 2');
  assert.equal(BigInt(tx.chainId), CHAIN_ID, 'chain id');
  assert.equal(tx.from.toLowerCase(), wallet.address.toLowerCase(), 'sender');
  assert.equal(tx.to.toLowerCase(), to.toLowerCase(), 'target');
  assert.equal(tx.input, data, 'calldata');
  assert.equal(BigInt(tx.value), 0n, 'value');
}

// Runs `body(chain, server)` with a fresh chain and a local-mode server whose wallet is the
// chain's fresh wallet; stops both afterwards whatever happens. The server must then end cleanly:
// exit status 0 and nothing on standard error (the sanitizers report there).
export async function withChainServer(body, env = {}, chainOptions = {}) {
  const chain = await startChain(chainOptions);
  const { startStdio } = await import('./harness.mjs');
  const server = startStdio({ ZOLVA_PRIVATE_KEY: chain.wallet.privateKey, ZOLVA_RPC_URL: chain.anvil.url, ...env });
  let result;
  let ended;
  try {
    await server.initialize();
    result = await body(chain, server);
  } finally {
    ended = await server.close();
    await chain.stop();
  }
  checkEndedCleanly(ended);
  return result;
}

// A server that was told to end (its input closed) must exit with status 0 and nothing on
// standard error, where the sanitizers would report.
export function checkEndedCleanly(ended) {
  if (ended.code !== 0 || ended.stderr !== '') {
    throw new Error(`the server did not end cleanly: status ${ended.code}, standard error ${JSON.stringify(ended.stderr)}`);
  }
}

// The signed transaction as the node holds it, decoded by ethers: its signature must recover
// the wallet.
export async function checkSignedByWallet(assert, chain, hash) {
  const raw = await chain.anvil.rpc('eth_getRawTransactionByHash', [hash]);
  const tx = ethers.Transaction.from(raw);
  assert.equal(tx.type, 2);
  assert.equal(tx.chainId, CHAIN_ID);
  assert.equal(tx.from, chain.wallet.address);
  return tx;
}
