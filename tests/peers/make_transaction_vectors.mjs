// Writes tests/data/transaction_vectors.json: EIP-1559 (type 2) transactions serialised for
// signing, their signing digests, and the raw signed transactions, computed independently with
// ethers. Run once from tests/ (node peers/make_transaction_vectors.mjs); the output is committed
// and read by the unit tests, which must reproduce every value.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Transaction, Wallet, keccak256 } from 'ethers';

const here = path.dirname(fileURLToPath(import.meta.url));
const outFile = path.resolve(here, '../data/transaction_vectors.json');

const KEY = '0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318';
const wallet = new Wallet(KEY);
const U256_MAX = (1n << 256n) - 1n;

const cases = [
  {
    name: 'all zero numbers, empty calldata',
    chainId: 11155111n, nonce: 0n, maxPriorityFeePerGas: 0n, maxFeePerGas: 0n, gasLimit: 0n,
    to: '0x0000000000000000000000000000000000000000', data: '0x',
  },
  {
    name: 'a USDC approve of 2^256 - 1',
    chainId: 11155111n, nonce: 7n, maxPriorityFeePerGas: 1_000_000_000n, maxFeePerGas: 3_000_000_000n, gasLimit: 46_000n,
    to: '0x1c7d4b196cb0c7b01d743fbc6116a902379c7238',
    data: '0x095ea7b3' + '0'.repeat(24) + '5a1a0c8e2f3b4d6e7f8091a2b3c4d5e6f7a8b9c0' + 'f'.repeat(64),
  },
  {
    name: 'single bytes below and at 0x80, one-byte calldata',
    chainId: 1n, nonce: 127n, maxPriorityFeePerGas: 128n, maxFeePerGas: 255n, gasLimit: 256n,
    to: '0x3e5f7a9b1c2d4e6f8a0b1c2d3e4f5a6b7c8d9e0f', data: '0x7f',
  },
  {
    name: 'large numbers and a long calldata',
    chainId: 11155111n, nonce: 9007199254740991n, maxPriorityFeePerGas: U256_MAX, maxFeePerGas: U256_MAX,
    gasLimit: 30_000_000n, to: '0x7b8c9d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7a8', data: '0x' + 'ab50070d' + 'cd'.repeat(1000),
  },
];

const vectors = cases.map((c) => {
  const tx = Transaction.from({ type: 2, value: 0n, accessList: [], ...c, name: undefined });
  const unsigned = tx.unsignedSerialized;
  const signature = wallet.signingKey.sign(keccak256(unsigned));
  tx.signature = signature;
  return {
    name: c.name,
    chain_id: c.chainId.toString(),
    nonce: c.nonce.toString(),
    max_priority_fee_per_gas: c.maxPriorityFeePerGas.toString(),
    max_fee_per_gas: c.maxFeePerGas.toString(),
    gas_limit: c.gasLimit.toString(),
    to: c.to,
    data: c.data,
    unsigned,
    digest: keccak256(unsigned),
    signed: tx.serialized,
  };
});

fs.writeFileSync(outFile, JSON.stringify({ key: KEY, vectors }, null, 2) + '\n');
console.log(`wrote ${vectors.length} vectors to ${outFile}`);
