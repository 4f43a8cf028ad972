// Hosted mode against abusive clients and upstreams: framing refusals, the connection cap and
// who gives way at it, the time and memory bounds of a request, and the caps on what one
// upstream answer may cost. The time bounds are seen on the server built with short ones.
import { describe, it, test } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import {
  connectRaw, parseRawResponse, postMcp, rawHttp, shortBoundsBinary, startFakeService, startHosted, toolText, within,
} from './lib/harness.mjs';

const TEXT_PLAIN = 'text/plain; charset=utf-8';
const LIST = { jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} };
const LIST_TEXT = JSON.stringify(LIST);
const MCP_FIELDS = 'Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n';

async function hosted(t, env = {}, options = {}) {
  const srv = await startHosted(env, options);
  t.after(() => srv.stop());
  return srv;
}

// The head of a POST /mcp whose body is `LIST_TEXT` with Content-Length.
const listHead = (extra = '') => `POST /mcp HTTP/1.1\r\nHost: localhost\r\n${MCP_FIELDS}${extra}`
  + `Content-Length: ${LIST_TEXT.length}\r\n\r\n`;

async function assertHealthy(srv) {
  const res = await rawHttp(srv.port, 'GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n');
  assert.equal(res.status, 200);
  assert.equal(res.body, 'ok');
  assert.equal(srv.child.exitCode, null);
}

describe('framing', () => {
  const notFinal = 'Bad Request: Transfer-Encoding must end with chunked';
  const both = 'Bad Request: both Content-Length and Transfer-Encoding';
  const badLength = 'Bad Request: invalid Content-Length';
  // What follows each head: a request of its own if the head were taken as body-less.
  const smuggled = 'GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n';

  it('a head whose framing cannot be trusted is answered with its status and the connection closes', async (t) => {
    const srv = await hosted(t);
    const cases = [
      ['Transfer-Encoding: xchunked', 400, notFinal],
      ['Transfer-Encoding: gzip', 400, notFinal],
      ['Transfer-Encoding: identity', 400, notFinal],
      ['Transfer-Encoding: chunked, identity', 400, notFinal],
      ['Transfer-Encoding: gzip, chunked', 501, 'Not Implemented: unsupported transfer coding'],
      ['Transfer-Encoding: chunked\r\nContent-Length: 5', 400, both],
      ['Content-Length: 5\r\nTransfer-Encoding: chunked', 400, both],
      ['Transfer-Encoding: gzip\r\nContent-Length: 5', 400, both],
      ['Content-Length: 5\r\nContent-Length: 6', 400, badLength],
      ['Content-Length: 5x', 400, badLength],
      ['Host: evil.example', 400, 'Bad Request: more than one Host header'],
    ];
    for (const [fields, status, text] of cases) {
      const res = await rawHttp(srv.port,
        `POST /mcp HTTP/1.1\r\nHost: localhost\r\n${MCP_FIELDS}${fields}\r\n\r\n${smuggled}`);
      assert.equal(res.status, status, `${fields}: ${res.raw}`);
      assert.equal(res.body, text, fields);
      assert.equal(res.headers['content-type'], TEXT_PLAIN);
      assert.equal(res.headers.connection, 'close');
      assert.equal(res.raw.split('HTTP/1.1 ').length - 1, 1, `a second answer after ${fields}`);
    }
    await assertHealthy(srv);
  });

  it('a head over 16 KiB: 431', async (t) => {
    const srv = await hosted(t);
    const res = await rawHttp(srv.port,
      `GET /health HTTP/1.1\r\nHost: localhost\r\nX-Padding: ${'p'.repeat(17000)}\r\n\r\n`);
    assert.equal(res.status, 431);
    assert.equal(res.body, 'Request Header Fields Too Large');
    await assertHealthy(srv);
  });

  it('a malformed request line: 400', async (t) => {
    const srv = await hosted(t);
    const res = await rawHttp(srv.port, 'GET /health HTTP/9\r\nHost: localhost\r\n\r\n');
    assert.equal(res.status, 400);
    assert.equal(res.body, 'Bad Request');
  });
});

describe('the connection cap (open-files limit 256)', () => {
  it('silent connections give way to new ones, oldest first; a request in progress does not', async (t) => {
    const srv = await hosted(t, {}, { openFiles: 256 });
    // A request whose body is on its way holds its place.
    const busy = await connectRaw(srv.port);
    busy.write(listHead('Connection: close\r\n') + LIST_TEXT.slice(0, 10));
    // Give the server time to read busy's head before the silent ones arrive: until it has,
    // busy is the oldest silent connection.
    await new Promise((resolve) => { setTimeout(resolve, 200); });
    const silent = [];
    t.after(() => { busy.destroy(); for (const s of silent) s.destroy(); });
    for (let i = 0; i < 300; i += 1) silent.push(await connectRaw(srv.port));
    const health = await within(3000, rawHttp(srv.port, 'GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n'));
    assert.equal(health.status, 200, 'no answer from /health at the cap');
    assert.equal(await within(5000, silent[0].ended.then(() => 'closed')), 'closed');
    assert.ok(!silent.at(-1).destroyed, 'the newest silent connection was closed');
    busy.write(LIST_TEXT.slice(10));
    const answer = parseRawResponse(await within(5000, busy.ended));
    assert.equal(answer.status, 200, busy.received);
    assert.equal(JSON.parse(answer.body).result.tools.length, 9);
  });

  it('when every connection has a request in progress, a new one is refused with 503', async (t) => {
    const srv = await hosted(t, {}, { openFiles: 256 });
    const busy = [];
    t.after(() => { for (const s of busy) s.destroy(); });
    for (let i = 0; i < 150; i += 1) {
      const sock = await connectRaw(srv.port);
      sock.write(listHead() + LIST_TEXT.slice(0, 10));
      busy.push(sock);
    }
    await new Promise((resolve) => { setTimeout(resolve, 300); });
    const late = await connectRaw(srv.port);
    const refused = parseRawResponse(await within(5000, late.ended));
    assert.equal(refused.status, 503, refused.raw);
    assert.equal(refused.body, 'Service Unavailable: too many connections');
    for (const s of busy) s.destroy();
    // The slots come back as the server sees the ends: wait for the first, within a bound.
    for (const until = Date.now() + 5000; Date.now() < until;) {
      const health = await rawHttp(srv.port, 'GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n');
      if (health.status === 200) break;
      await new Promise((resolve) => { setTimeout(resolve, 50); });
    }
    await assertHealthy(srv);
  });
});

describe('time and memory bounds (server built with short ones)', () => {
  const options = { binary: shortBoundsBinary() };

  it('a body that does not arrive in time: 408 and a close', async (t) => {
    const srv = await hosted(t, {}, options);
    const sock = await connectRaw(srv.port);
    t.after(() => sock.destroy());
    const started = Date.now();
    sock.write(listHead() + LIST_TEXT.slice(0, 10));
    const res = parseRawResponse(await within(5000, sock.ended));
    assert.equal(res.status, 408, res.raw);
    assert.equal(res.body, 'Request Timeout: the request body did not arrive in time');
    assert.equal(res.headers.connection, 'close');
    assert.ok(Date.now() - started >= 900, `closed after ${Date.now() - started} ms`);
  });

  it('a connection that waits for a request head is closed after the head time-out', async (t) => {
    const srv = await hosted(t, {}, options);
    const silent = await connectRaw(srv.port);
    const idle = await connectRaw(srv.port);
    t.after(() => { silent.destroy(); idle.destroy(); });
    const started = Date.now();
    idle.write(listHead() + LIST_TEXT);
    assert.equal(await within(6000, silent.ended), '');
    const idleAnswer = parseRawResponse(await within(6000, idle.ended));
    assert.equal(idleAnswer.status, 200);
    const elapsed = Date.now() - started;
    assert.ok(elapsed >= 1500 && elapsed < 6000, `closed after ${elapsed} ms`);
  });

  it('a client that pipelines requests and never reads is closed', async (t) => {
    const srv = await hosted(t, {}, options);
    const sock = await connectRaw(srv.port);
    t.after(() => sock.destroy());
    sock.pause();
    const requests = 3000;
    sock.write((listHead() + LIST_TEXT).repeat(requests));
    await new Promise((resolve) => { setTimeout(resolve, 2500); });
    sock.resume();
    const received = await within(5000, sock.ended);
    assert.notEqual(received, 'timed out', 'the connection is still open');
    const answers = received.split('HTTP/1.1 200 OK').length - 1;
    assert.ok(answers < requests, `${answers} answers`);
    await assertHealthy(srv);
  });

  it('a large body that does not fit in the shared body memory: 503; small bodies still pass', async (t) => {
    const srv = await hosted(t, {}, options);
    const bigHead = `POST /mcp HTTP/1.1\r\nHost: localhost\r\n${MCP_FIELDS}Content-Length: 600000\r\n\r\n`;
    const first = await connectRaw(srv.port);
    const second = await connectRaw(srv.port);
    t.after(() => { first.destroy(); second.destroy(); });
    first.write(`${bigHead}${' '.repeat(1000)}`);
    await new Promise((resolve) => { setTimeout(resolve, 300); });
    second.write(`${bigHead}${' '.repeat(1000)}`);
    const small = await postMcp(srv.url, LIST);
    assert.equal(small.status, 200);
    const refused = parseRawResponse(await within(3000, second.ended));
    assert.equal(refused.status, 503, refused.raw);
    assert.equal(refused.body, 'Service Unavailable: too many request bodies in progress');
    // The first body's share comes back when its connection ends (here at the body time-out).
    assert.equal(parseRawResponse(await within(3000, first.ended)).status, 408);
    const third = await connectRaw(srv.port);
    t.after(() => third.destroy());
    third.write(`${bigHead}[${' '.repeat(599998)}]`);
    const answer = parseRawResponse(await within(3000, third.ended));
    assert.equal(answer.status, 415, answer.raw);
    assert.match(answer.body, /^fail to deserialize request body /);
  });
});

test('a request body of 4 MiB of empty objects is refused at the value budget', async (t) => {
  const srv = await hosted(t);
  const body = `[${'{},'.repeat(1398100)}{}]`;
  const res = await postMcp(srv.url, body);
  assert.equal(res.status, 415);
  assert.equal(res.text,
    'fail to deserialize request body parse error at line 1, column 299999: more than 100000 values');
  await assertHealthy(srv);
});

describe('upstream answers', () => {
  async function withUpstream(t, handler) {
    const api = await startFakeService(handler);
    t.after(() => api.close());
    const srv = await hosted(t, { ZOLVA_API_URL: api.url, ZOLVA_CLOB_URL: api.url });
    return async (name, args) => {
      const answer = await postMcp(srv.url, { jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name, arguments: args } });
      assert.equal(answer.status, 200, answer.text);
      return toolText(answer.json);
    };
  }

  it('a body that inflates beyond 8 MiB is not read', async (t) => {
    const bomb = zlib.gzipSync(`[${'0,'.repeat(30_000_000)}0]`);
    const call = await withUpstream(t, () => ({
      body: bomb, headers: { 'content-type': 'application/json', 'content-encoding': 'gzip' },
    }));
    assert.deepEqual(await call('list_markets', {}), {
      isError: true, text: 'reading response failed: response body is larger than 8388608 bytes',
    });
    assert.deepEqual(await call('get_order_book', { market: `0x${'ab'.repeat(32)}` }), {
      isError: true, text: 'bad order book response: response body is larger than 8388608 bytes',
    });
  });

  it('a body of more than 500000 values is refused', async (t) => {
    const call = await withUpstream(t, () => ({ body: `[${'0,'.repeat(600000)}0]` }));
    assert.deepEqual(await call('list_markets', {}), {
      isError: true,
      text: 'bad API response: parse error at line 1, column 1000000: more than 500000 values',
    });
  });
});
