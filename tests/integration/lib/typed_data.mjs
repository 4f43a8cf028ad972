// The exchange's EIP-712 typed data as an independent peer sees it: the four structures, the
// domains, and the build's settlement contract (read from the header CMake generated next to the
// binary under test).
import fs from 'node:fs';
import path from 'node:path';
import { concat, keccak256, toUtf8Bytes } from 'ethers';
import { serverBinary } from './harness.mjs';

export const TEST_KEY = '0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318';
export const TEST_ADDRESS = '0x2c7536E3605D9C16a7a3D7b1898e529396a65c23';
export const EXCHANGE_CHAIN_ID = 11155111n;
export const SIGNED_REQUEST_TTL_MS = 20000n;

const u16 = (name) => ({ name, type: 'uint16' });
const u8 = (name) => ({ name, type: 'uint8' });
const u64 = (name) => ({ name, type: 'uint64' });
const address = (name) => ({ name, type: 'address' });
const bytes32 = (name) => ({ name, type: 'bytes32' });

export const TYPES = {
  ws_auth: {
    WebSocketAuthV1: [u16('protocolVersion'), address('account'), address('signer'), bytes32('challenge'),
      u64('issuedAt'), u64('challengeExpiration'), u64('sessionExpiration')],
  },
  http_get: {
    HttpGetRequestV1: [u16('protocolVersion'), address('account'), address('signer'), bytes32('targetHash'),
      u64('nonce'), u64('expiration')],
  },
  order: {
    SettlementOrderV1: [u16('protocolVersion'), address('maker'), address('signer'), address('taker'),
      bytes32('outcomeId'), bytes32('marketId'), u8('side'), u8('timeInForce'), u64('makerAmount'),
      u64('takerAmount'), u64('minFillAmount'), u64('expiration'), u64('nonceEpoch'), bytes32('salt')],
  },
  cancel: {
    CancelOrdersV1: [u16('protocolVersion'), address('account'), address('signer'), bytes32('orderIdsHash'),
      u64('nonce'), u64('expiration')],
  },
};

// The settlement contract of the build whose binary is under test.
export function exchangeContract(binary = serverBinary()) {
  const header = path.join(path.dirname(binary), 'generated', 'common', 'build_settings.hpp');
  const m = fs.readFileSync(header, 'utf8').match(/exchange_contract = "(0x[0-9a-fA-F]{40})"/);
  if (!m) throw new Error(`no exchange_contract in ${header}`);
  return m[1];
}

export const domain = (name, chainId, verifyingContract) => ({ name, version: '1', chainId, verifyingContract });
export const httpDomain = () => domain('Exchange HTTP', EXCHANGE_CHAIN_ID, exchangeContract());
export const orderDomain = () => domain('Exchange', EXCHANGE_CHAIN_ID, exchangeContract());
export const cancelDomain = () => domain('Exchange WebSocket', EXCHANGE_CHAIN_ID, exchangeContract());

export const targetHash = (pathAndQuery) => keccak256(toUtf8Bytes('GET\n' + pathAndQuery));
export const orderIdsHash = (ids) => keccak256(concat(ids));
