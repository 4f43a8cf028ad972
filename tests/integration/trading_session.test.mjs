// The exchange WebSocket session as the order service sees it, driven through place_order: the
// opening handshake, the challenge login with its field rules and its one 15 s deadline, frames
// that are skipped, the texts for a closed or ended connection, failed connects, and TLS with a
// test CA that only the server's environment trusts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { TEST_ADDRESS, TEST_KEY } from './lib/typed_data.mjs';
import { loginSigner, makeTestCa, sleep, startFakeOrderService } from './lib/fake_order_service.mjs';
import {
  CANNOT_CONNECT, CHALLENGE, MARKET, assertAuthenticateText, assertClosedCleanly, assertDroppedWithoutClose,
  ending, orderIdOf, startTrading,
} from './lib/trading_fixture.mjs';
import { startStdio, toolText } from './lib/harness.mjs';

const ORDER = { market: MARKET, outcome: 'up', side: 'buy', shares: 10, price: 0.1 };
const ORDER_ID = orderIdOf(0xabc);

// After the login: accept the order and end the gathering at once.
const acceptOrder = async (conn) => {
  const f = await conn.expect('submit_order');
  conn.send({ type: 'accepted', requestId: f.json.requestId, orderId: ORDER_ID });
  conn.send({ type: 'canceled', orderId: ORDER_ID });
};

// A challenge as raw JSON text, the fields in `replace` standing in for the defaults (a value
// of undefined leaves the key out; texts are written as they are, so numbers like 1.0 survive).
function rawChallenge(replace = {}) {
  const fields = {};
  for (const [k, v] of Object.entries(CHALLENGE)) fields[k] = JSON.stringify(v);
  Object.assign(fields, replace);
  return '{' + Object.entries(fields).filter(([, v]) => v !== undefined).map(([k, v]) => `"${k}":${v}`).join(',') + '}';
}

describe('the session with a scripted exchange', () => {
  let t;
  let script;  // the current test's script
  before(async () => { t = await startTrading({ script: (conn) => script(conn) }); });
  after(async () => { await t.stop(); });

  async function place(s) {
    script = s;
    const r = await t.call('place_order', ORDER);
    return { ...r, conn: r.connections[0] };
  }

  test('the opening handshake has only the five RFC 6455 headers, at /v1/ws', async () => {
    const r = await place(async (conn) => { await conn.login(); await acceptOrder(conn); });
    assert.equal(r.isError, false, r.text);
    const second = await place(async (conn) => { await conn.login(); await acceptOrder(conn); });
    const keys = [];
    for (const { upgrades } of [r, second]) {
      assert.equal(upgrades.length, 1);
      const { url, headers } = upgrades[0];
      assert.equal(url, '/v1/ws');
      const byName = Object.fromEntries(headers.map(([n, v]) => [n.toLowerCase(), v]));
      assert.deepEqual(Object.keys(byName).sort(),
        ['connection', 'host', 'sec-websocket-key', 'sec-websocket-version', 'upgrade']);
      assert.equal(headers.length, 5, 'a header was repeated');
      assert.equal(byName.host, `127.0.0.1:${t.service.port}`);
      assert.match(byName.connection, /^upgrade$/i);
      assert.match(byName.upgrade, /^websocket$/i);
      assert.equal(byName['sec-websocket-version'], '13');
      assert.equal(Buffer.from(byName['sec-websocket-key'], 'base64').length, 16);
      keys.push(byName['sec-websocket-key']);
    }
    assert.notEqual(keys[0], keys[1], 'the handshake key must be fresh');
  });

  test('other messages before the challenge and before the answer are skipped; pings are answered', async () => {
    const other = '0x' + 'Ab'.repeat(20);
    const challenge = { challenge: '0X' + 'C0FFEE'.repeat(10) + 'ABCD', chainId: 1, verifyingContract: other.toLowerCase() };
    let authenticate;
    const r = await place(async (conn) => {
      conn.send({ type: 'auth_error', error: 'too early' });
      conn.send({ type: 'authenticated' });
      conn.send('definitely not json');
      conn.send('[{"type":"auth_challenge"}]');
      conn.send('"auth_challenge"');
      conn.send({ type: 7, challenge: 'x' });
      conn.send({ challenge: 'no type' });
      conn.sendBinary(Buffer.from(rawChallenge({ challenge: '"0x12"' })));
      conn.ping('during the login');
      await sleep(300);
      conn.send({ ...CHALLENGE, ...challenge });
      authenticate = await conn.expect('authenticate');
      conn.send('{"unterminated":');
      conn.sendBinary(Buffer.from('{"type":"authenticated"}'));
      conn.send({ type: 'welcome', requestId: authenticate.json.requestId });
      conn.ping('still logging in');
      conn.send({ type: 'authenticated', requestId: 'not looked at' });
      await acceptOrder(conn);
    });
    assert.equal(r.isError, false, r.text);
    assertAuthenticateText(authenticate, r.window);
    assert.equal(loginSigner(authenticate.json, { ...CHALLENGE, ...challenge }), TEST_ADDRESS);
    assert.deepEqual(r.conn.pongs, ['during the login', 'still logging in']);
    await assertClosedCleanly(r.conn);
    t.service.assertScriptsPassed();
  });

  const EXTREMES = [
    ['the largest values', { chainId: '18446744073709551615', issuedAt: '18446744073709551615', challengeExpiration: '18446744073709551615', sessionExpiration: '18446744073709551615' }],
    ['zeros', { chainId: '0', issuedAt: '0', challengeExpiration: '0', sessionExpiration: '0', challenge: `"${'0'.repeat(64)}"`, verifyingContract: `"${'0'.repeat(40)}"` }],
  ];
  for (const [what, fields] of EXTREMES) {
    test(`a challenge with ${what} is signed unchanged`, async () => {
      let authenticate;
      const r = await place(async (conn) => {
        conn.send(rawChallenge(fields));
        authenticate = await conn.expect('authenticate');
        conn.send({ type: 'authenticated' });
        await acceptOrder(conn);
      });
      assert.equal(r.isError, false, r.text);
      const values = { ...CHALLENGE };
      for (const [k, v] of Object.entries(fields)) values[k] = /^"/.test(v) ? JSON.parse(v) : BigInt(v);
      assert.equal(loginSigner(authenticate.json, values), TEST_ADDRESS);
    });
  }

  const CHALLENGE_FAULTS = [
    ['challenge', { challenge: undefined }],
    ['challenge', { challenge: `"0x${'ab'.repeat(31)}"` }],
    ['challenge', { challenge: `"0x${'ab'.repeat(33)}"` }],
    ['challenge', { challenge: `"0x${'a'.repeat(63)}"` }],
    ['challenge', { challenge: `"0x${'a'.repeat(63)}g"` }],
    ['challenge', { challenge: `" 0x${'ab'.repeat(32)}"` }],
    ['challenge', { challenge: '12' }],
    ['chainId', { chainId: undefined }],
    ['chainId', { chainId: '"11155111"' }],
    ['chainId', { chainId: '11155111.0' }],
    ['chainId', { chainId: '1.1155111e7' }],
    ['chainId', { chainId: '-1' }],
    ['chainId', { chainId: '18446744073709551616' }],
    ['chainId', { chainId: 'null' }],
    ['verifyingContract', { verifyingContract: undefined }],
    ['verifyingContract', { verifyingContract: `"0x${'11'.repeat(19)}"` }],
    ['verifyingContract', { verifyingContract: `"0x${'11'.repeat(21)}"` }],
    ['verifyingContract', { verifyingContract: '"not an address"' }],
    ['issuedAt', { issuedAt: undefined }],
    ['issuedAt', { issuedAt: '"1700000000000"' }],
    ['challengeExpiration', { challengeExpiration: '1.5' }],
    ['challengeExpiration', { challengeExpiration: '-5' }],
    ['sessionExpiration', { sessionExpiration: '18446744073709551616' }],
    ['sessionExpiration', { sessionExpiration: '1e3' }],
    // The fields are read in order: the first missing one is named.
    ['challenge', { challenge: undefined, chainId: undefined, sessionExpiration: undefined }],
    ['chainId', { chainId: '"1"', verifyingContract: undefined, issuedAt: undefined }],
    ['verifyingContract', { verifyingContract: '5', issuedAt: '"x"' }],
    ['issuedAt', { issuedAt: '-1', challengeExpiration: undefined, sessionExpiration: undefined }],
    ['challengeExpiration', { challengeExpiration: 'true', sessionExpiration: undefined }],
  ];
  for (const [key, fields] of CHALLENGE_FAULTS) {
    test(`challenge ${rawChallenge(fields)}: "auth challenge without ${key}"`, async () => {
      const r = await place(async (conn) => { conn.send(rawChallenge(fields)); });
      assert.deepEqual({ text: r.text, isError: r.isError }, { text: `auth challenge without ${key}`, isError: true });
      assert.equal(r.conn.frames.length, 0, 'nothing is sent after a bad challenge');
      await assertDroppedWithoutClose(r.conn);
    });
  }

  test('"auth_error" is quoted whole, compact, with sorted keys; the connection is dropped without a close frame', async () => {
    const r = await place(async (conn) => {
      conn.challenge();
      await conn.expect('authenticate');
      conn.send('{"type":"auth_error","requestId":"auth-1-1","error":"bad signature","z":{"b":1.50,"a":[true,null,"\\u00e9"]}}');
    });
    assert.deepEqual({ text: r.text, isError: r.isError }, {
      text: 'exchange rejected the login: {"error":"bad signature","requestId":"auth-1-1","type":"auth_error",'
        + '"z":{"a":[true,null,"é"],"b":1.5}}',
      isError: true,
    });
    await assertDroppedWithoutClose(r.conn);
  });

  test('a close frame without payload while waiting for the challenge: "exchange closed the connection: None"', async () => {
    const r = await place(async (conn) => { conn.close(); });
    assert.deepEqual({ text: r.text, isError: r.isError }, { text: 'exchange closed the connection: None', isError: true });
  });

  test('the connection ending without a close frame during the login: "exchange closed the connection"', async () => {
    const r = await place(async (conn) => {
      conn.challenge();
      await conn.expect('authenticate');
      conn.terminate();
    });
    assert.deepEqual({ text: r.text, isError: r.isError }, { text: 'exchange closed the connection', isError: true });
  });

  test('a close frame from a server that then keeps TCP open ends the login at once', async () => {
    const started = Date.now();
    const r = await place(async (conn) => {
      conn.challenge();
      await conn.expect('authenticate');
      // Written by hand, with the WebSocket library no longer reading: nothing answers the
      // client's close frame and the TCP connection stays open.
      const socket = conn.ws._socket;
      socket.removeAllListeners('data');
      socket.on('data', () => {});
      socket.write(Buffer.from([0x88, 0x05, 0x03, 0xe8, 0x62, 0x79, 0x65]));  // 1000 "bye"
    });
    assert.equal(r.isError, true);
    assert.ok(r.text.startsWith('exchange closed the connection: '), r.text);
    assert.ok(r.text.includes('bye'), r.text);
    assert.ok(Date.now() - started < 10000, `took ${Date.now() - started} ms`);
  });

  const CLOSE_FRAMES = [
    { code: 4321, reason: 'maintenance', names: ['4321'], shows: 'maintenance' },
    { code: 1008, reason: 'bad signature', names: ['1008', 'polic'], shows: 'bad signature' },
    { code: 1001, reason: 'say "hi"\n\tnow\\é', names: ['1001', 'away'], shows: 'say \\"hi\\"\\n\\tnow\\\\\\x' },
  ];
  for (const c of CLOSE_FRAMES) {
    test(`a close frame ${c.code} with a reason while waiting for the login answer names both`, async () => {
      const r = await place(async (conn) => {
        conn.challenge();
        await conn.expect('authenticate');
        conn.close(c.code, c.reason);
      });
      assert.equal(r.isError, true);
      assert.ok(r.text.startsWith('exchange closed the connection: '), r.text);
      assert.ok(!r.text.includes('\n'), `not on one line: ${r.text}`);
      assert.ok(r.text.toLowerCase().includes(c.shows.toLowerCase()), `reason missing: ${r.text}`);
      assert.ok(c.names.some((n) => r.text.toLowerCase().includes(n)), `code missing: ${r.text}`);
      if (c.code === 1001) assert.match(r.text, /\\x[cC]3\\x[aA]9/, `é not escaped byte by byte: ${r.text}`);
    });
  }

  test('a refused upgrade: "cannot connect to the exchange: ..." and no frame at all', async () => {
    t.service.refuseUpgrade = () => ({ status: 403 });
    try {
      const r = await place(async () => { throw new Error('no session expected'); });
      assert.equal(r.isError, true);
      assert.ok(r.text.startsWith(CANNOT_CONNECT), r.text);
      assert.equal(r.upgrades.length, 1);
      assert.equal(r.connections.length, 0);
      await r.upgrades[0].ended;
      assert.equal(r.upgrades[0].bytesAfterRefusal, 0, 'the client sent something after the refusal');
    } finally {
      t.service.refuseUpgrade = null;
    }
  });

  test('the server still logs in after all of the above', async () => {
    const r = await place(async (conn) => { await conn.login(); await acceptOrder(conn); });
    assert.equal(r.isError, false, r.text);
    t.service.assertScriptsPassed();
  });
});

describe('the WebSocket URL', () => {
  test('a base URL with a path keeps it before /v1/ws', async () => {
    const service = await startFakeOrderService({
      script: async (conn) => { await conn.login(); await acceptOrder(conn); },
    });
    service.refuseUpgrade = (u) => (u.url === '/api/v1/ws' ? false : { status: 404 });
    const server = startStdio({ ZOLVA_PRIVATE_KEY: TEST_KEY, ZOLVA_CLOB_URL: `${service.url}/api` });
    try {
      await server.initialize();
      const r = toolText(await server.callTool('place_order', ORDER));
      assert.equal(r.isError, false, r.text);
      assert.deepEqual(service.upgrades.map((u) => u.url), ['/api/v1/ws']);
    } finally {
      await server.close();
      await service.close();
    }
  });

  test('nothing listening, or a scheme in capitals: "cannot connect to the exchange: ..."', async () => {
    const closedPort = await new Promise((resolve) => {
      const s = net.createServer().listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
    });
    const service = await startFakeOrderService({ script: async () => { throw new Error('no session expected'); } });
    try {
      for (const url of [`http://127.0.0.1:${closedPort}`, `HTTP://127.0.0.1:${service.port}`]) {
        const server = startStdio({ ZOLVA_PRIVATE_KEY: TEST_KEY, ZOLVA_CLOB_URL: url });
        try {
          await server.initialize();
          const r = toolText(await server.callTool('place_order', ORDER));
          assert.equal(r.isError, true);
          assert.ok(r.text.startsWith(CANNOT_CONNECT), `${url}: ${r.text}`);
        } finally {
          await server.close();
        }
      }
      assert.equal(service.upgrades.length, 0);
    } finally {
      await service.close();
    }
  });
});

describe('wss', () => {
  let ca;
  before(() => { ca = makeTestCa(); });
  after(() => { ca.remove(); });

  // A wss fake with `altNames` in its certificate, and a server that trusts the test CA or not.
  async function run(altNames, trustCa, host = '127.0.0.1') {
    const service = await startFakeOrderService({
      tls: ca.makeServerCert(altNames),
      script: async (conn) => { await conn.login(); await acceptOrder(conn); },
    });
    const t = startStdio({
      ZOLVA_PRIVATE_KEY: TEST_KEY, ZOLVA_CLOB_URL: `https://${host}:${service.port}`,
      SSL_CERT_FILE: trustCa ? ca.caFile : undefined,
    });
    try {
      await t.initialize();
      const r = toolText(await t.callTool('place_order', ORDER));
      service.assertScriptsPassed();
      return { ...r, service };
    } finally {
      await t.close();
      await service.close();
    }
  }

  test('https becomes wss; a certificate from the trusted CA for 127.0.0.1 is accepted', async () => {
    const r = await run('IP:127.0.0.1,DNS:localhost', true);
    assert.equal(r.isError, false, r.text);
    assert.deepEqual(r.service.upgrades.map((u) => u.url), ['/v1/ws']);
    await assertClosedCleanly(r.service.connections[0]);
  });

  test('a host name is sent as SNI and matched against the certificate', async () => {
    const r = await run('DNS:localhost', true, 'localhost');
    assert.equal(r.isError, false, r.text);
    assert.deepEqual(r.service.serverNames, ['localhost']);
    const host = r.service.upgrades[0].headers.find(([n]) => n.toLowerCase() === 'host')[1];
    assert.equal(host, `localhost:${r.service.port}`);
  });

  test('a certificate from a CA the server does not trust is refused', async () => {
    const r = await run('IP:127.0.0.1,DNS:localhost', false);
    assert.equal(r.isError, true);
    assert.ok(r.text.startsWith(CANNOT_CONNECT), r.text);
    assert.equal(r.service.upgrades.length, 0);
  });

  test('a trusted certificate for another host name is refused', async () => {
    const r = await run('DNS:exchange.invalid', true);
    assert.equal(r.isError, true);
    assert.ok(r.text.startsWith(CANNOT_CONNECT), r.text);
    assert.equal(r.service.upgrades.length, 0);
  });
});

// The login's one deadline; the two cases run side by side, each with its own server.
describe('the 15 s login deadline', { concurrency: true }, () => {
  test('no challenge, only other frames: "no auth challenge from the exchange" 15 s after connecting', async () => {
    const t = await startTrading({
      script: async (conn) => {
        for (let i = 0; i < 20 && !conn.ended; i += 1) {
          conn.send({ type: 'hello', n: i });
          conn.ping();
          await sleep(1000);
        }
      },
    });
    try {
      const r = await t.call('place_order', ORDER);
      assert.deepEqual({ text: r.text, isError: r.isError }, { text: 'no auth challenge from the exchange', isError: true });
      const waited = r.window.to - r.connections[0].openedAt;
      assert.ok(waited >= 14800 && waited < 18000, `gave up ${waited} ms after connecting`);
      await assertDroppedWithoutClose(r.connections[0]);
    } finally {
      await t.stop();
    }
  });

  test('a challenge at 14 s leaves about a second: a later "authenticated" is too late', async () => {
    let challengedAt;
    const t = await startTrading({
      script: async (conn) => {
        await sleep(1000);
        conn.send({ type: 'hello' });
        await sleep(13000);
        conn.challenge();
        challengedAt = Date.now();
        const auth = await conn.expect('authenticate');
        await sleep(2000);
        if (!conn.ended) conn.send({ type: 'authenticated', requestId: auth.json.requestId });
      },
    });
    try {
      const r = await t.call('place_order', ORDER);
      assert.deepEqual({ text: r.text, isError: r.isError }, { text: 'exchange did not answer the login', isError: true });
      const conn = r.connections[0];
      const waited = r.window.to - conn.openedAt;
      assert.ok(waited >= 14800 && waited < 17500, `gave up ${waited} ms after connecting`);
      assert.ok(r.window.to - challengedAt < 5000, 'the answer wait got a deadline of its own');
      await assertDroppedWithoutClose(conn);
      t.service.assertScriptsPassed();
    } finally {
      await t.stop();
    }
  });
});

test('the wallet key never leaves the program', async () => {
  const t = await startTrading();
  let ended;
  try {
    const r = await t.call('place_order', ORDER);
    assert.equal(r.isError, false, r.text);
    await ending(r.connections[0]);
  } finally {
    ended = await t.server.close();
    await t.service.close();
  }
  const digits = TEST_KEY.slice(2);
  const sent = t.service.connections.flatMap((c) => c.frames.map((f) => f.text)).join('\n');
  for (const form of [digits, digits.toUpperCase()]) {
    for (const [where, text] of [['stdout', ended.stdout], ['stderr', ended.stderr], ['frames', sent]]) {
      assert.ok(!text.includes(form), `the key appears in ${where}`);
    }
  }
});
