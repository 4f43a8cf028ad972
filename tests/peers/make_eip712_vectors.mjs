// Writes tests/data/eip712_vectors.json: EIP-712 domain separators, struct hashes, digests and
// signatures of the exchange's four typed structures, computed independently with ethers.
// Run once from tests/ (node peers/make_eip712_vectors.mjs); the output is committed and read by
// the unit tests, which must reproduce every value.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TypedDataEncoder, Wallet, concat, keccak256, toUtf8Bytes } from 'ethers';
import { TYPES } from '../integration/lib/typed_data.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const outFile = path.resolve(here, '../data/eip712_vectors.json');

const KEY = '0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318';
const wallet = new Wallet(KEY);
const ME = wallet.address;
const CONTRACT = '0x5a1a0c8e2f3b4d6e7f8091a2b3c4d5e6f7a8b9c0';
const OTHER_CONTRACT = '0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC';
const U64_MAX = '18446744073709551615';

const domain = (name, chainId, verifyingContract) => ({ name, version: '1', chainId, verifyingContract });
const bytes32 = (byte) => '0x' + byte.repeat(32);
const outcomeId = (market, outcomeByte) => keccak256(concat([market, outcomeByte]));

const MARKET_A = '0x' + 'ab'.repeat(31) + '01';
const MARKET_B = '0x' + '00'.repeat(31) + 'ff';
const ORDER_IDS = [bytes32('11'), bytes32('22'), '0x' + '0123456789abcdef'.repeat(4)];

const cases = [
  {
    label: 'login in the exchange domain',
    kind: 'ws_auth',
    domain: domain('Exchange WebSocket', '11155111', CONTRACT),
    fields: {
      protocolVersion: '1', account: ME, signer: ME,
      challenge: '0x' + '5c'.repeat(16) + '0f'.repeat(16),
      issuedAt: '1700000000000', challengeExpiration: '1700000030000', sessionExpiration: '1700003600000',
    },
  },
  {
    label: 'login challenge naming chain 1 and another contract',
    kind: 'ws_auth',
    domain: domain('Exchange WebSocket', '1', OTHER_CONTRACT),
    fields: {
      protocolVersion: '1', account: ME, signer: ME, challenge: bytes32('00'),
      issuedAt: '0', challengeExpiration: '0', sessionExpiration: '0',
    },
  },
  {
    label: 'login challenge with the largest 64-bit chain id and values',
    kind: 'ws_auth',
    domain: domain('Exchange WebSocket', U64_MAX, '0x' + 'ff'.repeat(20)),
    fields: {
      protocolVersion: '1', account: ME, signer: ME, challenge: bytes32('ff'),
      issuedAt: U64_MAX, challengeExpiration: U64_MAX, sessionExpiration: U64_MAX,
    },
  },
  {
    label: 'signed GET of the open orders',
    kind: 'http_get',
    path: '/v1/orders',
    domain: domain('Exchange HTTP', '11155111', CONTRACT),
    fields: { protocolVersion: '1', account: ME, signer: ME, nonce: '1700000000123', expiration: '1700000020123' },
  },
  {
    label: 'signed GET of the history with a query, clock before 1970',
    kind: 'http_get',
    path: '/v1/orders/history?limit=50&market=' + MARKET_A + '&events=true',
    domain: domain('Exchange HTTP', '11155111', CONTRACT),
    fields: { protocolVersion: '1', account: ME, signer: ME, nonce: '0', expiration: '20000' },
  },
  {
    label: 'buy, good till cancelled, no expiration',
    kind: 'order',
    domain: domain('Exchange', '11155111', CONTRACT),
    fields: {
      protocolVersion: '1', maker: ME, signer: ME, taker: '0x' + '00'.repeat(20),
      outcomeId: outcomeId(MARKET_A, '0x00'), marketId: MARKET_A, side: '0', timeInForce: '0',
      makerAmount: '5000000', takerAmount: '10000000', minFillAmount: '0', expiration: '0', nonceEpoch: '0',
      salt: '0x' + '9e'.repeat(32),
    },
  },
  {
    label: 'sell, fill or kill, largest amounts, with expiration',
    kind: 'order',
    domain: domain('Exchange', '11155111', CONTRACT),
    fields: {
      protocolVersion: '1', maker: ME, signer: ME, taker: '0x' + '00'.repeat(20),
      outcomeId: outcomeId(MARKET_B, '0x01'), marketId: MARKET_B, side: '1', timeInForce: '3',
      makerAmount: U64_MAX, takerAmount: '1', minFillAmount: '0', expiration: '1700000600', nonceEpoch: '0',
      salt: '0x' + '01'.repeat(32),
    },
  },
  {
    label: 'good till date order',
    kind: 'order',
    domain: domain('Exchange', '11155111', CONTRACT),
    fields: {
      protocolVersion: '1', maker: ME, signer: ME, taker: '0x' + '00'.repeat(20),
      outcomeId: outcomeId(MARKET_B, '0x00'), marketId: MARKET_B, side: '0', timeInForce: '1',
      makerAmount: '997500', takerAmount: '1000000', minFillAmount: '0', expiration: '4102444800', nonceEpoch: '0',
      salt: '0x' + '01'.repeat(31) + '02',
    },
  },
  {
    label: 'cancel batch of one id',
    kind: 'cancel',
    orderIds: ORDER_IDS.slice(0, 1),
    domain: domain('Exchange WebSocket', '11155111', CONTRACT),
    fields: { protocolVersion: '1', account: ME, signer: ME, nonce: '1', expiration: '1700000020000' },
  },
  {
    label: 'cancel batch of three ids',
    kind: 'cancel',
    orderIds: ORDER_IDS,
    domain: domain('Exchange WebSocket', '11155111', CONTRACT),
    fields: { protocolVersion: '1', account: ME, signer: ME, nonce: '7', expiration: '1700000020000' },
  },
];

async function main() {
  const out = [];
  for (const c of cases) {
    const fields = { ...c.fields };
    if (c.kind === 'http_get') fields.targetHash = keccak256(toUtf8Bytes('GET\n' + c.path));
    if (c.kind === 'cancel') fields.orderIdsHash = keccak256(concat(c.orderIds));
    const types = TYPES[c.kind];
    const primary = Object.keys(types)[0];
    const encoder = TypedDataEncoder.from(types);
    out.push({
      ...c,
      fields,
      domainSeparator: TypedDataEncoder.hashDomain(c.domain),
      structHash: encoder.hashStruct(primary, fields),
      digest: TypedDataEncoder.hash(c.domain, types, fields),
      signature: await wallet.signTypedData(c.domain, types, fields),
    });
  }
  const doc = { key: KEY, address: ME, cases: out };
  fs.writeFileSync(outFile, JSON.stringify(doc, null, 2) + '\n');
  console.log(`wrote ${out.length} cases to ${outFile}`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
