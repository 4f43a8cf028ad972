// A scriptable fake of the exchange's order service on one port of 127.0.0.1: its HTTP side
// (GET /v1/orders, /v1/book, /v1/prices, ... answered by a handler the test sets) and its
// WebSocket at /v1/ws, plain or over TLS. Each WebSocket connection runs the test's async script
// with a `FakeConnection`, which records every frame the client sends as raw text, the upgrade
// request's headers, pongs, and how the connection ended (close frame or bare TCP end). The
// helpers verify the client's signatures as the exchange would, with ethers' own EIP-712 code.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { ZeroAddress, verifyTypedData } from 'ethers';
import { WebSocketServer } from 'ws';
import {
  EXCHANGE_CHAIN_ID, TEST_ADDRESS, TYPES, cancelDomain, domain, orderDomain, orderIdsHash,
} from './typed_data.mjs';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A challenge the client can sign; tests override single fields (or whole raw texts).
export const CHALLENGE = Object.freeze({
  type: 'auth_challenge',
  challenge: '0x' + 'c0ffee'.repeat(10) + 'abcd',
  chainId: Number(EXCHANGE_CHAIN_ID),
  verifyingContract: '0x1111111111111111111111111111111111111111',
  issuedAt: 1700000000000,
  challengeExpiration: 1700000030000,
  sessionExpiration: 1700086400000,
});

const SIDES = { buy: 0, sell: 1 };
const TIMES_IN_FORCE = { gtc: 0, gtd: 1, fak: 2, fok: 3 };
const hex32 = (text) => '0x' + text.replace(/^0x/i, '').toLowerCase();

// The address that signed a login request, under the domain that the challenge named.
// `challenge` holds the values as the fake sent them (numbers may be BigInt or number).
export function loginSigner(message, challenge) {
  const d = domain('Exchange WebSocket', BigInt(challenge.chainId), hex32(challenge.verifyingContract));
  const value = {
    protocolVersion: 1, account: message.account, signer: message.signer, challenge: hex32(challenge.challenge),
    issuedAt: BigInt(challenge.issuedAt), challengeExpiration: BigInt(challenge.challengeExpiration),
    sessionExpiration: BigInt(challenge.sessionExpiration),
  };
  return verifyTypedData(d, TYPES.ws_auth, value, message.signature);
}

// The address that signed a "submit_order" message, with the values the message carries.
export function orderSigner(message) {
  const { order } = message;
  const s = order.settlementOrder;
  const value = {
    protocolVersion: order.protocolVersion, maker: s.maker.value, signer: s.signer.value,
    taker: s.taker ?? ZeroAddress, outcomeId: s.outcomeId, marketId: order.marketId,
    side: SIDES[s.side], timeInForce: TIMES_IN_FORCE[order.timeInForce], makerAmount: BigInt(s.makerAmount),
    takerAmount: BigInt(s.takerAmount), minFillAmount: BigInt(order.minFillAmount),
    expiration: BigInt(order.expiration), nonceEpoch: BigInt(s.nonceEpoch), salt: s.salt,
  };
  return verifyTypedData(orderDomain(), TYPES.order, value, order.signature);
}

// The address that signed a "cancel" message over its ids in the order listed.
export function cancelSigner(message) {
  const value = {
    protocolVersion: 1, account: message.account, signer: message.signer,
    orderIdsHash: orderIdsHash(message.orderIds), nonce: BigInt(message.nonce), expiration: BigInt(message.expiration),
  };
  return verifyTypedData(cancelDomain(), TYPES.cancel, value, message.signature);
}

// Reads client frames from the raw byte stream into `out`: { fin, opcode, length, payload }, the
// payload unmasked. `onFrame` hears each one as it comes.
function frameReader(out, onFrame = () => {}) {
  let pending = Buffer.alloc(0);
  return (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      if (pending.length < 2) return;
      const fin = (pending[0] & 0x80) !== 0;
      const opcode = pending[0] & 0x0f;
      const masked = (pending[1] & 0x80) !== 0;
      let length = pending[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (pending.length < 4) return;
        length = pending.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (pending.length < 10) return;
        length = Number(pending.readBigUInt64BE(2));
        at = 10;
      }
      const mask = masked ? pending.subarray(at, at + 4) : null;
      if (masked) at += 4;
      if (pending.length < at + length) return;
      const payload = Buffer.from(pending.subarray(at, at + length));
      if (mask) for (let i = 0; i < payload.length; i += 1) payload[i] ^= mask[i % 4];
      const frame = { fin, opcode, length, payload };
      out.push(frame);
      onFrame(frame);
      pending = pending.subarray(at + length);
    }
  };
}

// One WebSocket connection as the fake sees it.
export class FakeConnection {
  constructor(ws, upgrade) {
    this.ws = ws;
    this.upgrade = upgrade;       // { url, headers: [[name, value], ...] in order }
    this.openedAt = Date.now();
    this.frames = [];             // every frame the client sent: { binary, text, at }
    this.pongs = [];              // payloads of the client's pongs, as text
    this.ended = false;
    this.queue = [];
    this.waiters = [];
    ws.on('message', (data, isBinary) => {
      const frame = { binary: isBinary, text: data.toString('utf8'), at: Date.now() };
      this.frames.push(frame);
      if (isBinary) return;
      let json;
      try { json = JSON.parse(frame.text); } catch { json = undefined; }
      this.deliver({ ...frame, json });
    });
    ws.on('pong', (data) => this.pongs.push(data.toString('utf8')));
    ws.on('error', () => {});
    // How the client left: closeFrame tells whether it sent a close frame before the TCP end,
    // code 1005 is a close frame without payload (1006: none at all).
    this.closed = new Promise((resolve) => {
      ws.on('close', (code, reason) => {
        this.ended = true;
        resolve({ closeFrame: ws._closeFrameReceived, code, reason: reason.toString('utf8'), at: Date.now() });
        for (const w of this.waiters.splice(0)) w(null);
      });
    });
  }

  deliver(frame) {
    const w = this.waiters.shift();
    if (w) w(frame); else this.queue.push(frame);
  }

  // The next text frame from the client ({ text, json, at }), or null once the connection ended
  // or after `timeoutMs`.
  next(timeoutMs = 30000) {
    if (this.queue.length) return Promise.resolve(this.queue.shift());
    if (this.ended) return Promise.resolve(null);
    return new Promise((resolve) => {
      const waiter = (f) => { clearTimeout(t); resolve(f); };
      const t = setTimeout(() => {
        const i = this.waiters.indexOf(waiter);
        if (i >= 0) this.waiters.splice(i, 1);
        resolve(null);
      }, timeoutMs);
      this.waiters.push(waiter);
    });
  }

  // The next text frame, which must be a JSON object of the given type.
  async expect(type, timeoutMs = 30000) {
    const f = await this.next(timeoutMs);
    if (!f) throw new Error(`expected "${type}", the connection ended or stayed silent`);
    if (f.json?.type !== type) throw new Error(`expected "${type}", got ${f.text}`);
    return f;
  }

  // Takes the connection's bytes away from the WebSocket library, for a test that breaks the
  // protocol: `write(bytes)` sends raw bytes (and notes when in `writtenAt`), `frames` collects
  // the client's frames from then on, and `ended` resolves with the time the client ended TCP.
  // The library answers nothing any more. A close frame of the client is then answered as
  // `onClientClose` says: 'ignore' (TCP stays open from this side), 'end' (TCP is ended
  // `endAfterMs` later, noted in `peerEndedAt`) or 'echo' (the close frame is sent back, then TCP
  // is ended as for 'end'). With 'deaf' nothing is read after the first write, so that not even
  // TLS answers the client's close_notify.
  takeOver({ onClientClose = 'ignore', endAfterMs = 0 } = {}) {
    const socket = this.ws._socket;
    socket.removeAllListeners('data');
    socket.removeAllListeners('end');  // Node's own half-close answer included
    const raw = {
      frames: [],
      writtenAt: null,
      peerEndedAt: null,
      write(bytes) {
        raw.writtenAt = Date.now();
        socket.write(Buffer.from(bytes));
        if (onClientClose === 'deaf') socket.pause();
      },
      ended: new Promise((resolve) => {
        socket.on('end', () => resolve(Date.now()));
        socket.on('close', () => resolve(Date.now()));
      }),
    };
    socket.on('data', frameReader(raw.frames, (frame) => {
      if (onClientClose === 'ignore' || onClientClose === 'deaf' || frame.opcode !== 8) return;
      if (onClientClose === 'echo') socket.write(Buffer.concat([Buffer.from([0x88, frame.payload.length]), frame.payload]));
      setTimeout(() => {
        raw.peerEndedAt = Date.now();
        socket.end();
      }, endAfterMs);
    }));
    return raw;
  }

  send(value) { this.ws.send(typeof value === 'string' ? value : JSON.stringify(value)); }
  sendBinary(bytes) { this.ws.send(Buffer.from(bytes), { binary: true }); }
  ping(payload = '') { this.ws.ping(payload); }
  close(code, reason) { this.ws.close(code, reason); }
  terminate() { this.ws.terminate(); }

  // Sends an "auth_challenge" with `fields` over the defaults; returns the values sent.
  challenge(fields = {}) {
    const c = { ...CHALLENGE, ...fields };
    this.send(c);
    return c;
  }

  // The whole login: challenge, the client's "authenticate" (checked to be signed by the
  // wallet in the challenge's domain), and "authenticated". Returns { frame, challenge }.
  async login(fields = {}) {
    const challenge = this.challenge(fields);
    const frame = await this.expect('authenticate');
    const signer = loginSigner(frame.json, challenge);
    if (signer !== TEST_ADDRESS) throw new Error(`login signed by ${signer}`);
    this.send({ type: 'authenticated', requestId: frame.json.requestId });
    return { frame, challenge };
  }
}

// Answers every "submit_order" as accepted with a "canceled" event (ends the gathering at once)
// and every "cancel" with { type: "cancel_ack", requestId, canceled }.
export async function answerAtOnce(conn) {
  await conn.login();
  let n = 0;
  for (;;) {
    const f = await conn.next(60000);
    if (!f) return;
    const m = f.json;
    if (m?.type === 'submit_order') {
      n += 1;
      const orderId = '0x' + n.toString(16).padStart(64, '0');
      conn.send({ type: 'accepted', requestId: m.requestId, orderId });
      conn.send({ type: 'canceled', orderId });
    } else if (m?.type === 'cancel') {
      conn.send({ type: 'cancel_ack', requestId: m.requestId, canceled: m.orderIds });
    }
  }
}

// Starts the fake. Options: `script(conn)` (default answerAtOnce), `http(request)` returning
// { status, body, headers } (body a string or a value sent as JSON; default []), and `tls`
// ({ key, cert } PEM texts) for https/wss.
export async function startFakeOrderService({ script = answerAtOnce, http: httpHandler, tls } = {}) {
  const service = {
    script,
    http: httpHandler ?? (() => ({ body: [] })),
    // Optional: (upgrade record) => { status } refuses the WebSocket upgrade with that status.
    refuseUpgrade: null,
    // Header lines added to every 101 answer, such as 'Sec-WebSocket-Protocol: chat'.
    upgradeHeaders: [],
    requests: [],      // HTTP requests: { method, url, path, query, headers }
    upgrades: [],      // WebSocket upgrade requests: { url, headers }
    connections: [],   // FakeConnection per accepted WebSocket
    tcpConnections: 0, // TCP connections accepted, whatever came of them
    errors: [],        // failures of scripts (assertions inside scripts land here)
  };
  const server = tls ? https.createServer({ key: tls.key, cert: tls.cert }) : http.createServer();
  const sockets = new Set();
  server.on('connection', (socket) => {
    service.tcpConnections += 1;
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('tlsClientError', () => {});
  // The host names that TLS clients sent (SNI), false for none.
  service.serverNames = [];
  server.on('secureConnection', (socket) => service.serverNames.push(socket.servername));
  server.on('request', async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const url = req.url;
    const q = url.indexOf('?');
    const rec = {
      method: req.method, url, path: q < 0 ? url : url.slice(0, q), query: q < 0 ? null : url.slice(q + 1),
      headers: rawPairs(req.rawHeaders), body: Buffer.concat(chunks).toString('utf8'),
    };
    service.requests.push(rec);
    const answer = await service.http(rec);
    if (answer == null) return;  // left hanging until close
    let body = answer.body ?? '';
    const headers = { ...(answer.headers ?? {}) };
    if (typeof body !== 'string' && !Buffer.isBuffer(body)) {
      body = JSON.stringify(body);
      headers['content-type'] ??= 'application/json';
    }
    res.writeHead(answer.status ?? 200, headers);
    res.end(body);
  });
  const wss = new WebSocketServer({ noServer: true });
  wss.on('headers', (headers) => headers.push(...service.upgradeHeaders));
  server.on('upgrade', (req, socket, head) => {
    const upgrade = { url: req.url, headers: rawPairs(req.rawHeaders) };
    service.upgrades.push(upgrade);
    const refusal = service.refuseUpgrade?.(upgrade)
      ?? (upgrade.url === '/v1/ws' ? null : { status: 404 });
    if (refusal) {
      // Whatever the client sends after the refusal (it should send nothing, no close frame).
      upgrade.bytesAfterRefusal = 0;
      socket.on('data', (d) => { upgrade.bytesAfterRefusal += d.length; });
      socket.write(`HTTP/1.1 ${refusal.status} Refused\r\ncontent-length: 0\r\n\r\n`);
      upgrade.ended = new Promise((resolve) => socket.on('close', resolve));
      setTimeout(() => socket.end(), 500);
      return;
    }
    // The headers of every frame the client sends, read off the wire before any reassembly.
    upgrade.wireFrames = [];
    const readFrames = frameReader(upgrade.wireFrames);
    readFrames(head);
    socket.on('data', readFrames);
    wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = new FakeConnection(ws, upgrade);
      service.connections.push(conn);
      Promise.resolve().then(() => service.script(conn)).catch((e) => service.errors.push(e));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  service.port = port;
  service.url = `${tls ? 'https' : 'http'}://127.0.0.1:${port}`;
  // The connection whose script is running, once it has been accepted.
  service.connection = async (index = 0, timeoutMs = 30000) => {
    const until = Date.now() + timeoutMs;
    while (!service.connections[index]) {
      if (Date.now() > until) throw new Error(`no WebSocket connection #${index}`);
      await sleep(10);
    }
    return service.connections[index];
  };
  // Throws the first failure of a script, for tests to call at their end.
  service.assertScriptsPassed = () => {
    if (service.errors.length) throw service.errors[0];
  };
  service.close = async () => {
    for (const c of service.connections) c.terminate();
    for (const s of sockets) s.destroy();
    await new Promise((resolve) => server.close(resolve));
  };
  return service;
}

function rawPairs(raw) {
  const pairs = [];
  for (let i = 0; i < raw.length; i += 2) pairs.push([raw[i], raw[i + 1]]);
  return pairs;
}

// A test CA and server certificates made with the openssl CLI in a fresh temporary directory.
// `makeServerCert(altNames)` issues a certificate (e.g. 'IP:127.0.0.1,DNS:localhost') signed by
// the CA; `caFile` is the CA certificate's path for SSL_CERT_FILE. `remove()` deletes it all.
export function makeTestCa() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zolva-test-ca-'));
  const file = (name) => path.join(dir, name);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', file('ca.key'), '-out', file('ca.pem'), '-days', '2', '-subj', '/CN=zolva test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  let serial = 0;
  return {
    dir,
    caFile: file('ca.pem'),
    makeServerCert(altNames) {
      serial += 1;
      const base = file(`server${serial}`);
      fs.writeFileSync(`${base}.ext`, `subjectAltName=${altNames}\nbasicConstraints=CA:FALSE\n`
        + 'keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n');
      openssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
        '-keyout', `${base}.key`, '-out', `${base}.csr`, '-subj', '/CN=zolva test server');
      openssl('x509', '-req', '-in', `${base}.csr`, '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
        '-set_serial', String(1000 + serial), '-days', '2', '-extfile', `${base}.ext`, '-out', `${base}.pem`);
      return { key: fs.readFileSync(`${base}.key`, 'utf8'), cert: fs.readFileSync(`${base}.pem`, 'utf8') };
    },
    remove() { fs.rmSync(dir, { recursive: true, force: true }); },
  };
}
