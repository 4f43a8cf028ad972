// An order service that breaks the WebSocket protocol once, in each phase of a call, and then
// keeps TCP open, ends it late, or answers the client's close frame: the call ends within about
// a second with "exchange connection lost" and the WebSocket layer's text, the client sends one
// close frame and ends TCP without waiting for the peer, and sends nothing else. A regular close
// still waits for the peer's end. Upgrade answers that agree to an extension or a subprotocol
// the client never offered fail the connection.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { answerAtOnce, makeTestCa, sleep } from './lib/fake_order_service.mjs';
import { socketInodes } from './lib/harness.mjs';
import { CANNOT_CONNECT, MARKET, onOrder, orderIdOf, startTrading } from './lib/trading_fixture.mjs';

const ORDER = { market: MARKET, outcome: 'up', side: 'buy', shares: 10, price: 0.1 };
const ORDER_ID = orderIdOf(0xbad);
const PLACED = { orderId: ORDER_ID, type: 'placed' };
const LOST = 'exchange connection lost: ';
const MAYBE_PLACED = '; the order may have reached the exchange: check the open orders and the order history before placing it again';
// How long after the breaking frame the call, and the client's TCP, may end.
const PROMPTLY_MS = 1000;

// Server frames (unmasked) that RFC 6455 forbids, the text the client reports, and the close
// code of the close frame it sends before it ends TCP.
const VIOLATIONS = [
  ['RSV1 set without an agreed extension', [0xc1, 0x02, 0x7b, 0x7d],
    'The WebSocket frame contained illegal reserved bits', 1002],
  ['a masked frame', [0x81, 0x82, 1, 2, 3, 4, 0x7b ^ 1, 0x7d ^ 2], 'The WebSocket frame was masked', 1002],
  ['close code 999', [0x88, 0x02, 0x03, 0xe7], 'The WebSocket close frame reason code was invalid', 1002],
  ['invalid UTF-8 in a text frame', [0x81, 0x02, 0xc3, 0x28], 'The WebSocket frame payload was not valid utf8', 1007],
  ['opcode 3', [0x83, 0x00], 'The WebSocket frame contained an illegal opcode', 1002],
  ['a 200-byte ping', [0x89, 126, 0x00, 200, ...Buffer.alloc(200, 0x70)],
    'The WebSocket control frame size was invalid', 1002],
  ['a fragmented ping', [0x09, 0x00], 'The WebSocket control frame was fragmented', 1002],
  ['a frame length of 2^63', [0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3],
    'The WebSocket frame or message length exceeded 2^63 - 1 bytes', 1009],
].map(([what, bytes, text, code]) => ({ what, bytes, text, code }));

// Where the call waits when the frame comes: the script that brings it there, and the answer the
// call must give for the layer's text.
const PHASES = [
  {
    phase: 'the login',
    call: ['place_order', ORDER],
    reach: async () => {},
    answer: (cause) => ({ isError: true, text: cause }),
  },
  {
    phase: "the order's answer",
    call: ['place_order', ORDER],
    reach: async (conn) => { await conn.login(); await conn.expect('submit_order'); },
    answer: (cause) => ({ isError: true, text: cause + MAYBE_PLACED }),
  },
  {
    phase: "a cancel batch's answer",
    call: ['cancel_orders', { order_ids: [orderIdOf(1)] }],
    reach: async (conn) => { await conn.login(); await conn.expect('cancel'); },
    answer: (cause) => ({ isError: true, text: cause }),
  },
  {
    phase: "the gathering of an accepted order's events",
    call: ['place_order', ORDER],
    reach: async (conn) => {
      await conn.login();
      const f = await conn.expect('submit_order');
      conn.send({ type: 'accepted', requestId: f.json.requestId, orderId: ORDER_ID });
      conn.send(PLACED);
    },
    answer: (cause) => ({ isError: false, events: [PLACED], gathering_ended: cause }),
  },
];

// How a peer takes the client's close frame. A client that waits for the peer in its teardown
// stops waiting at the first byte that comes, so the peer that answers the close frame holds up
// no client: those rows guard the regular path.
const PEERS = [
  ['keeps TCP open', { onClientClose: 'ignore' }],
  ['ends TCP 2 s after the close frame', { onClientClose: 'end', endAfterMs: 2 * PROMPTLY_MS }],
  ['answers the close frame and ends TCP', { onClientClose: 'echo' }],
];
// A peer that reads nothing more does not even answer TLS's close_notify.
const DEAF = ['reads nothing more', { onClientClose: 'deaf' }];

// The answer in the shape of `PHASES[].answer`: an error text, or the gathered order's parts.
function shapeOf(r, expected) {
  if (expected.isError || r.isError) return { isError: r.isError, text: r.text };
  const order = JSON.parse(r.text);
  return { isError: false, events: order.events, gathering_ended: order.gathering_ended };
}

// The time at which the process holds no more than `count` sockets, or null after 5 s.
async function socketsBackTo(pid, count) {
  for (const until = Date.now() + 5000; Date.now() < until; await sleep(5)) {
    if (socketsOf(pid) <= count) return Date.now();
  }
  return null;
}

// Runs one call whose connection `reach`es its phase, then gets `violation` and `peer`.
async function breakOnce(t, { call, reach }, violation, peer) {
  let raw;
  t.setScript(async (conn) => {
    await reach(conn);
    raw = conn.takeOver(peer);
    raw.write(violation.bytes);
  });
  const sockets = socketsOf(t.server.child.pid);
  const r = await t.call(...call);
  assert.ok(raw, `the script did not reach its phase: ${r.text}`);
  return { r, raw, sockets, peer };
}

// The call and the server's socket ended promptly after the breaking frame; where the peer
// reads on, the server sent one close frame of `code` and nothing else.
async function assertFailedPromptly(t, { r, raw, sockets, peer }, code) {
  assert.ok(r.window.to - raw.writtenAt < PROMPTLY_MS, `the call ended ${r.window.to - raw.writtenAt} ms after the frame`);
  const closedAt = await socketsBackTo(t.server.child.pid, sockets);
  assert.ok(closedAt !== null && closedAt - raw.writtenAt < PROMPTLY_MS,
    `the server closed its socket ${closedAt === null ? 'never' : `${closedAt - raw.writtenAt} ms after the frame`}`);
  if (peer.onClientClose === 'deaf') return;
  await raw.ended;
  assert.deepEqual(raw.frames.map((f) => [f.opcode, f.payload.length >= 2 ? f.payload.readUInt16BE(0) : null]),
    [[8, code]]);
}

// A trading server whose fake runs the script set last.
async function startScripted(options = {}) {
  let script;
  const t = await startTrading({ ...options, script: (conn) => script(conn) });
  t.setScript = (s) => { script = s; };
  return t;
}

// The sockets a process holds open.
const socketsOf = (pid) => socketInodes(pid).size;

describe('a protocol error ends the call at once', () => {
  let t;
  let socketsBefore;
  before(async () => {
    t = await startScripted();
    socketsBefore = socketsOf(t.server.child.pid);
  });
  after(async () => { await t.stop(); });

  for (const phase of PHASES) {
    for (const [peerName, peer] of PEERS) {
      for (const violation of VIOLATIONS) {
        test(`${phase.phase}, ${violation.what}, a peer that ${peerName}`, async () => {
          const broken = await breakOnce(t, phase, violation, peer);
          assert.deepEqual(shapeOf(broken.r, phase.answer('')), phase.answer(LOST + violation.text));
          await assertFailedPromptly(t, broken, violation.code);
        });
      }
    }
  }

  test('after the protocol errors no socket is left open, and the next call works', async () => {
    assert.equal(socketsOf(t.server.child.pid), socketsBefore);
    t.setScript(answerAtOnce);
    const r = await t.call('place_order', ORDER);
    assert.equal(r.isError, false, r.text);
    t.service.assertScriptsPassed();
  });
});

// The client offers no extension and no subprotocol; a 101 that names one fails the connection
// before anything is sent on it. An empty list names nothing.
const UPGRADES = [
  ['Sec-WebSocket-Extensions: permessage-deflate', 'The WebSocket upgrade answer named an extension that was not offered'],
  ['Sec-WebSocket-Protocol: chat', 'The WebSocket upgrade answer named a subprotocol that was not asked for'],
  ['Sec-WebSocket-Extensions: ,', null],
];

// A place_order through a 101 with `header`: refused with `refusal`, nothing sent after the
// upgrade; or, for a null refusal, answered.
async function placeThroughUpgrade(t, header, refusal) {
  t.service.upgradeHeaders = [header];
  t.setScript(answerAtOnce);
  try {
    const r = await t.call('place_order', ORDER);
    if (refusal === null) {
      assert.equal(r.isError, false, r.text);
      return;
    }
    assert.deepEqual({ isError: r.isError, text: r.text }, { isError: true, text: CANNOT_CONNECT + refusal });
    const [conn] = r.connections;
    await conn.closed;
    assert.deepEqual(conn.upgrade.wireFrames, [], 'the client sent frames after the upgrade');
  } finally {
    t.service.upgradeHeaders = [];
  }
}

describe('an upgrade answer that agrees to what was not offered', () => {
  let t;
  before(async () => { t = await startScripted(); });
  after(async () => { await t.stop(); });

  for (const [header, refusal] of UPGRADES) {
    test(`${header}: ${refusal ?? 'accepted'}`, () => placeThroughUpgrade(t, header, refusal));
  }
});

describe('a regular close waits for the peer to end TCP', () => {
  let t;
  before(async () => { t = await startScripted(); });
  after(async () => { await t.stop(); });

  test('the client ends TCP after the peer that answered its close frame, within the linger', async () => {
    let raw;
    t.setScript(onOrder((conn, m) => {
      conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
      conn.send({ type: 'canceled', orderId: ORDER_ID });
      raw = conn.takeOver({ onClientClose: 'echo', endAfterMs: 300 });
    }));
    const r = await t.call('place_order', ORDER);
    assert.equal(r.isError, false, r.text);
    const clientEndedAt = await raw.ended;
    assert.deepEqual(raw.frames.map((f) => [f.opcode, f.length]), [[8, 0]]);
    assert.ok(raw.peerEndedAt !== null && clientEndedAt >= raw.peerEndedAt,
      `the client ended TCP ${raw.peerEndedAt === null ? 'before the peer' : `${raw.peerEndedAt - clientEndedAt} ms before the peer`}`);
    assert.ok(clientEndedAt - r.window.to < 5000, 'the close outlasted its linger');
  });
});

describe('a protocol error over wss', () => {
  let ca;
  let t;
  before(async () => {
    ca = makeTestCa();
    t = await startScripted({ tls: ca.makeServerCert('IP:127.0.0.1'), env: { SSL_CERT_FILE: ca.caFile } });
  });
  after(async () => {
    await t.stop();
    ca.remove();
  });

  const phase = (name) => PHASES.find((p) => p.phase === name);
  const violation = (what) => VIOLATIONS.find((v) => v.what === what);
  const peer = (name) => PEERS.find(([n]) => n === name);
  const ROWS = [
    [phase('the login'), violation('RSV1 set without an agreed extension'), DEAF],
    [phase("the order's answer"), violation('invalid UTF-8 in a text frame'), DEAF],
    [phase("the gathering of an accepted order's events"), violation('a frame length of 2^63'),
      peer('answers the close frame and ends TCP')],
  ];
  for (const [{ phase: phaseName, ...rest }, v, [peerName, how]] of ROWS) {
    test(`${phaseName}, ${v.what}, a peer that ${peerName}`, async () => {
      const broken = await breakOnce(t, { phase: phaseName, ...rest }, v, how);
      assert.deepEqual(shapeOf(broken.r, rest.answer('')), rest.answer(LOST + v.text));
      await assertFailedPromptly(t, broken, v.code);
    });
  }

  for (const [header, refusal] of UPGRADES.filter(([, refused]) => refused !== null)) {
    test(`${header} over wss: refused`, () => placeThroughUpgrade(t, header, refusal));
  }
});
