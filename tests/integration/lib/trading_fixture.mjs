// What the trading tests share: a server on stdio with the test wallet against its own fake
// order service, tool calls that report what they caused at the fake, the exact texts of the
// messages the server must send, and a few scripts for the fake.
import assert from 'node:assert/strict';
import { concat, keccak256 } from 'ethers';
import { startStdio, toolText } from './harness.mjs';
import { CHALLENGE, answerAtOnce, sleep, startFakeOrderService } from './fake_order_service.mjs';
import { TEST_ADDRESS, TEST_KEY } from './typed_data.mjs';

export const MARKET = '0xabababababababababababababababab0123456789abcdef0123456789abcdef';
export const OTHER_MARKET = '0x' + 'cd'.repeat(32);
export const outcomeIdOf = (market, byte) => keccak256(concat([market, byte]));
export const orderIdOf = (n) => '0x' + n.toString(16).padStart(64, '0');
export const NO_WALLET = 'no wallet configured: set ZOLVA_PRIVATE_KEY in the MCP server settings';
export const READ_ONLY = 'the server runs in read-only mode (ZOLVA_READ_ONLY)';
export const NOT_MARKET = ' is not a market address (0x + 64 hex characters)';
export const CANNOT_CONNECT = 'cannot connect to the exchange: ';

// A fake order service and a stdio server with the test wallet pointed at it. `env` adds or
// (with undefined) removes settings; `wallet: false` leaves the key out.
export async function startTrading({ script = answerAtOnce, http, tls, env = {}, wallet = true } = {}) {
  const service = await startFakeOrderService({ script, http, tls });
  const server = startStdio({
    ZOLVA_CLOB_URL: service.url, ...(wallet ? { ZOLVA_PRIVATE_KEY: TEST_KEY } : {}), ...env,
  });
  await server.initialize();
  // One tool call, with what it caused at the fake: new WebSocket connections, upgrades, TCP
  // connections and HTTP requests, and the wall-clock window of the call.
  async function call(name, args) {
    const seen = {
      connections: service.connections.length, upgrades: service.upgrades.length,
      tcp: service.tcpConnections, requests: service.requests.length,
    };
    const from = Date.now();
    const result = toolText(await server.callTool(name, args));
    const to = Date.now();
    return {
      ...result, window: { from, to }, elapsed: to - from,
      connections: service.connections.slice(seen.connections),
      upgrades: service.upgrades.slice(seen.upgrades),
      tcp: service.tcpConnections - seen.tcp,
      requests: service.requests.slice(seen.requests),
    };
  }
  // A tools/call sent as a raw line, for numbers JSON.stringify cannot write (beyond 2^53).
  async function callRaw(name, argsText) {
    const id = `raw-${Math.random()}`;
    const answer = server.answerFor(id);
    server.sendLine(`{"jsonrpc":"2.0","id":"${id}","method":"tools/call","params":{"name":"${name}","arguments":${argsText}}}`);
    return toolText(await answer);
  }
  return {
    service, server, call, callRaw,
    // Ends the server as a client would and checks that it ended cleanly (exit 0, nothing on
    // standard error: no crash and no sanitizer report).
    async stop() {
      const ended = await server.close();
      await service.close();
      assert.deepEqual({ code: ended.code, stderr: ended.stderr }, { code: 0, stderr: '' });
    },
  };
}

// Resolves with how the connection ended, or fails after `ms`.
export async function ending(conn, ms = 5000) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('the connection did not end')), ms); });
  try {
    return await Promise.race([conn.closed, late]);
  } finally {
    clearTimeout(timer);
  }
}

// The client ended the session as it must after a round trip: one close frame without payload.
export async function assertClosedCleanly(conn) {
  const end = await ending(conn);
  assert.equal(end.closeFrame, true, 'no close frame before the TCP end');
  assert.equal(end.code, 1005, `the close frame carried a payload (code ${end.code})`);
}

// The client dropped the connection without a close frame (a failed login).
export async function assertDroppedWithoutClose(conn) {
  const end = await ending(conn);
  assert.equal(end.closeFrame, false, `a close frame was sent (code ${end.code})`);
}

// Unix milliseconds from a request id of the given kind and counter, checked against a window.
export function requestMillis(requestId, kind, counter, window) {
  const m = new RegExp(`^${kind}-(0|[1-9][0-9]*)-${counter}$`).exec(requestId);
  assert.ok(m, `request id ${requestId}`);
  const ms = Number(m[1]);
  assert.ok(ms >= window.from && ms <= window.to, `request id time ${ms} outside the call`);
  return ms;
}

export const SIGNATURE = /^0x[0-9a-f]{128}(1b|1c)$/;

// The exact "authenticate" text, with the variable parts taken from the frame after checking
// their form.
export function assertAuthenticateText(frame, window) {
  const m = frame.json;
  assert.match(m.signature, SIGNATURE);
  requestMillis(m.requestId, 'auth', 1, window);
  assert.equal(frame.text, `{"account":"${TEST_ADDRESS}","requestId":"${m.requestId}","signature":"${m.signature}",`
    + `"signer":"${TEST_ADDRESS}","type":"authenticate"}`);
}

// The exact "submit_order" text for `o` ({ market, outcome byte, side, timeInForce, makerAmount,
// takerAmount, expiration }), with salt, signature and request id taken from the frame.
export function expectedOrderText(frame, o) {
  const m = frame.json;
  const s = m.order.settlementOrder;
  assert.match(s.salt, /^0x[0-9a-f]{64}$/);
  assert.match(m.order.signature, SIGNATURE);
  const party = `{"kind":"evm","value":"${TEST_ADDRESS}"}`;
  return `{"order":{"clOrdId":1,"expiration":${o.expiration},"marketId":"${o.market}","minFillAmount":0,`
    + `"protocolVersion":1,"settlementOrder":{"maker":${party},"makerAmount":${o.makerAmount},"nonceEpoch":0,`
    + `"outcomeId":"${outcomeIdOf(o.market, o.outcome)}","salt":"${s.salt}","side":"${o.side}","signer":${party},`
    + `"taker":null,"takerAmount":${o.takerAmount}},"signature":"${m.order.signature}",`
    + `"timeInForce":"${o.timeInForce}"},"requestId":"${m.requestId}","type":"submit_order"}`;
}

// The exact "cancel" text for `ids`, `nonce` with expiration, request id and signature from the
// frame.
export function expectedCancelText(frame, ids, nonce) {
  const m = frame.json;
  return `{"account":"${TEST_ADDRESS}","expiration":${m.expiration},"nonce":${nonce},`
    + `"orderIds":[${ids.map((id) => `"${id}"`).join(',')}],"requestId":"${m.requestId}",`
    + `"signature":"${m.signature}","signer":"${TEST_ADDRESS}","type":"cancel"}`;
}

// A value as the server writes it with two-space indentation and sorted keys (for values made
// of texts, integers, null, booleans, arrays and objects without integer-like keys).
export function pretty(value) {
  const sorted = (v) => {
    if (Array.isArray(v)) return v.map(sorted);
    if (v && typeof v === 'object') {
      return Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])]));
    }
    return v;
  };
  return JSON.stringify(sorted(value), null, 2);
}

// Script pieces: log in, then hand the first "submit_order" to `respond(conn, message)`.
export const onOrder = (respond, loginFields = {}) => async (conn) => {
  await conn.login(loginFields);
  const f = await conn.expect('submit_order');
  await respond(conn, f.json, f);
};

// Sends `steps` ([delay ms after the previous step, message]) in turn.
export async function sendSteps(conn, steps) {
  for (const [delay, message] of steps) {
    if (delay) await sleep(delay);
    if (conn.ended) return;
    conn.send(message);
  }
}

export { CHALLENGE, sleep };
