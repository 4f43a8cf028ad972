// Signatures made by the server's EIP-712 code (through the test program eip712_sign) recover
// the wallet's address under ethers' own typed-data hashing, for each of the four structures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { ZeroAddress, verifyTypedData } from 'ethers';
import { serverBinary } from '../integration/lib/harness.mjs';
import {
  EXCHANGE_CHAIN_ID, SIGNED_REQUEST_TTL_MS, TEST_ADDRESS, TEST_KEY, TYPES,
  cancelDomain, domain, exchangeContract, httpDomain, orderDomain, orderIdsHash, targetHash,
} from '../integration/lib/typed_data.mjs';

const signTool = process.env.ZOLVA_EIP712_SIGN
  || path.join(path.dirname(serverBinary()), 'test-tools', 'eip712_sign');

function signWithServerCode(request) {
  const run = spawnSync(signTool, [], { input: JSON.stringify({ key: TEST_KEY, ...request }), encoding: 'utf8' });
  assert.equal(run.status, 0, `eip712_sign failed: ${run.stderr}`);
  const signature = run.stdout.trim();
  assert.match(signature, /^0x[0-9a-f]{128}(1b|1c)$/);
  return signature;
}

const bytes32 = (pair) => '0x' + pair.repeat(32);

function loginCase(chainId, verifyingContract) {
  const fields = {
    challenge: '0x' + 'C0FFEE'.repeat(10) + 'ABCD', issuedAt: '1700000000000',
    challengeExpiration: '1700000030000', sessionExpiration: '1700086400000',
  };
  const signature = signWithServerCode({
    kind: 'ws_auth', domain: { chainId: chainId.toString(), verifyingContract }, fields,
  });
  const value = { protocolVersion: 1, account: TEST_ADDRESS, signer: TEST_ADDRESS, ...fields };
  return { signature, value };
}

test('a login signed in the exchange chain recovers the wallet', () => {
  const { signature, value } = loginCase(EXCHANGE_CHAIN_ID, exchangeContract());
  const d = domain('Exchange WebSocket', EXCHANGE_CHAIN_ID, exchangeContract());
  assert.equal(verifyTypedData(d, TYPES.ws_auth, value, signature), TEST_ADDRESS);
});

test('a login challenge naming another chain id and contract is signed in exactly that domain', () => {
  const other = '0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC';
  for (const chainId of [1n, 18446744073709551615n]) {
    const { signature, value } = loginCase(chainId, other.toLowerCase());
    const named = domain('Exchange WebSocket', chainId, other);
    assert.equal(verifyTypedData(named, TYPES.ws_auth, value, signature), TEST_ADDRESS);
    // Under the exchange's own chain and contract the same signature names someone else.
    const fixed = domain('Exchange WebSocket', EXCHANGE_CHAIN_ID, exchangeContract());
    assert.notEqual(verifyTypedData(fixed, TYPES.ws_auth, value, signature), TEST_ADDRESS);
  }
});

test('a signed request covers its path and query, nonce and expiration', () => {
  const nonce = 1700000000123n;
  for (const p of ['/v1/orders', '/v1/orders/history?limit=50&status=filled,cancelled&events=true']) {
    const signature = signWithServerCode({ kind: 'http_get', fields: { path: p, nonce: nonce.toString() } });
    const value = {
      protocolVersion: 1, account: TEST_ADDRESS, signer: TEST_ADDRESS, targetHash: targetHash(p),
      nonce, expiration: nonce + SIGNED_REQUEST_TTL_MS,
    };
    assert.equal(verifyTypedData(httpDomain(), TYPES.http_get, value, signature), TEST_ADDRESS);
    const otherQuery = { ...value, targetHash: targetHash(p + '&x') };
    assert.notEqual(verifyTypedData(httpDomain(), TYPES.http_get, otherQuery, signature), TEST_ADDRESS);
  }
});

test('orders of every side and time in force recover the wallet', () => {
  for (const [side, timeInForce] of [[0, 0], [1, 1], [0, 2], [1, 3]]) {
    const fields = {
      outcomeId: bytes32('1f'), marketId: bytes32('a0'), side, timeInForce,
      makerAmount: '18446744073709551615', takerAmount: '2500', expiration: side ? '1700000600' : '0',
      salt: bytes32(side ? '5a' : 'a5'),
    };
    const signature = signWithServerCode({ kind: 'order', fields });
    const value = {
      protocolVersion: 1, maker: TEST_ADDRESS, signer: TEST_ADDRESS, taker: ZeroAddress,
      minFillAmount: 0, nonceEpoch: 0, ...fields,
    };
    assert.equal(verifyTypedData(orderDomain(), TYPES.order, value, signature), TEST_ADDRESS);
  }
});

test('a cancel batch is signed in the fixed cancel domain over its ids in order', () => {
  const ids = [bytes32('01'), bytes32('02'), bytes32('ff')];
  const fields = { orderIds: ids, nonce: '3', expiration: '1700000020000' };
  const signature = signWithServerCode({ kind: 'cancel', fields });
  const value = {
    protocolVersion: 1, account: TEST_ADDRESS, signer: TEST_ADDRESS, orderIdsHash: orderIdsHash(ids),
    nonce: 3, expiration: 1700000020000,
  };
  assert.equal(verifyTypedData(cancelDomain(), TYPES.cancel, value, signature), TEST_ADDRESS);
  const reversed = { ...value, orderIdsHash: orderIdsHash([...ids].reverse()) };
  assert.notEqual(verifyTypedData(cancelDomain(), TYPES.cancel, reversed, signature), TEST_ADDRESS);
});

test('the same request always gives the same signature text', () => {
  const request = { kind: 'http_get', fields: { path: '/v1/orders', nonce: '42' } };
  assert.equal(signWithServerCode(request), signWithServerCode(request));
});
