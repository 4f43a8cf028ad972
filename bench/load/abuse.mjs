// Drives the hosted server the way an attacker would, one row at a time, each against a fresh
// server process, and prints what the server costs meanwhile: its RSS (and peak), CPU time, open
// sockets, the kernel's TCP memory, and the latency of GET /health on a new connection.
// Usage: node bench/load/abuse.mjs [row,...]   (rows: see `rows` below; default all)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = process.env.ZOLVA_MCP_BIN || path.join(here, '../../build/zolva-mcp');
const MCP_FIELDS = 'Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n';
const LIST_TEXT = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} });
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// Starts the server under `limits` (a shell ulimit argument text) and waits for its serving line.
async function startServer({ env = {}, limits = '' } = {}) {
  const port = await freePort();
  const script = `${limits ? `ulimit ${limits} && ` : ''}exec "$0"`;
  const child = spawn('/bin/sh', ['-c', script, binary], {
    env: { ...process.env, ZOLVA_HTTP_ADDR: `127.0.0.1:${port}`, ZOLVA_API_URL: env.api ?? 'http://127.0.0.1:9',
      ZOLVA_CLOB_URL: env.api ?? 'http://127.0.0.1:9' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  for (let i = 0; i < 200 && !stderr.includes('\n'); i += 1) await sleep(25);
  if (!stderr.includes('serving')) throw new Error(`server did not start: ${stderr}`);
  return {
    port,
    pid: child.pid,
    stop: () => new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGKILL'); }),
  };
}

function memory(pid) {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(text.match(new RegExp(`${name}:\\s+(\\d+)`))[1]);
  return { rss: field('VmRSS'), hwm: field('VmHWM') };
}

function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

function openSockets(pid) {
  let count = 0;
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try { if (fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:')) count += 1; } catch { /* closed */ }
  }
  return count;
}

function tcpMemory() {
  const pages = Number(fs.readFileSync('/proc/net/sockstat', 'utf8').match(/TCP:.* mem (\d+)/)[1]);
  return `${((pages * 4096) / 1048576).toFixed(0)} MB`;
}

// GET /health on a new connection `count` times; the median latency, or how many got no answer
// within `timeout` ms.
async function healthLatency(port, count = 5, timeout = 5000) {
  const times = [];
  let failed = 0;
  for (let i = 0; i < count; i += 1) {
    const started = process.hrtime.bigint();
    const ok = await new Promise((resolve) => {
      const req = http.get({ host: '127.0.0.1', port, path: '/health', agent: false, timeout }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode === 200));
      });
      req.on('timeout', () => { req.destroy(); resolve(false); });
      req.on('error', () => resolve(false));
    });
    if (ok) times.push(Number(process.hrtime.bigint() - started) / 1e6); else failed += 1;
  }
  times.sort((a, b) => a - b);
  const p50 = times.length ? `${times[Math.floor(times.length / 2)].toFixed(1)} ms` : '-';
  return `/health p50 ${p50}, ${failed}/${count} unanswered within ${timeout / 1000} s`;
}

function connect(port) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    sock.received = '';
    sock.setEncoding('latin1');
    sock.on('data', (d) => { sock.received += d; });
    sock.on('error', () => {});
    sock.once('connect', () => resolve(sock));
    sock.once('error', () => resolve(sock));
  });
}

function report(row, text) { console.log(`${row.padEnd(14)} ${text}`); }

async function silentConnections(row, count, limits) {
  const srv = await startServer({ limits });
  const socks = [];
  for (let i = 0; i < count; i += 1) socks.push(await connect(srv.port));
  await sleep(1000);
  report(row, `${count} silent connections (ulimit ${limits}): ${await healthLatency(srv.port)}; `
    + `server closed ${socks.filter((s) => s.closed).length}; RSS ${mb(memory(srv.pid).rss)}`);
  for (const s of socks) s.destroy();
  await srv.stop();
}

const rows = {
  async 'silent-1024'() { await silentConnections('silent-1024', 1000, '-Sn 1024'); },
  async 'silent-hard'() { await silentConnections('silent-hard', 2100, '-n 2048'); },

  async 'held-bodies'() {
    const srv = await startServer();
    const body = Buffer.alloc(4194303, 0x20);
    const head = `POST /mcp HTTP/1.1\r\nHost: localhost\r\n${MCP_FIELDS}Content-Length: 4194304\r\n\r\n`;
    const socks = [];
    for (let i = 0; i < 500; i += 1) {
      const s = await connect(srv.port);
      s.write(head);
      s.write(body);
      socks.push(s);
    }
    let peak = 0;
    for (let i = 0; i < 20; i += 1) { await sleep(500); peak = Math.max(peak, memory(srv.pid).rss); }
    const answered = socks.filter((s) => s.received.startsWith('HTTP/1.1 503')).length;
    report('held-bodies', `500 x 4 MiB bodies, last byte held 10 s: peak RSS ${mb(peak)}, ${answered} answered 503; `
      + `${await healthLatency(srv.port)}`);
    for (const s of socks) s.destroy();
    await sleep(3000);
    report('held-bodies', `3 s after they closed: RSS ${mb(memory(srv.pid).rss)}`);
    await srv.stop();
  },

  async pipeline() {
    const srv = await startServer();
    const before = tcpMemory();
    const requests = `POST /mcp HTTP/1.1\r\nHost: localhost\r\n${MCP_FIELDS}Content-Length: ${LIST_TEXT.length}\r\n\r\n${LIST_TEXT}`
      .repeat(5000);
    const socks = [];
    for (let i = 0; i < 200; i += 1) {
      const s = await connect(srv.port);
      s.pause();
      s.write(requests);
      socks.push(s);
    }
    for (const t of [5, 35]) {
      await sleep(t === 5 ? 5000 : 30000);
      report('pipeline', `200 clients pipelining 5000 requests, never reading, at ${t} s: server sockets open `
        + `${openSockets(srv.pid)}, kernel TCP memory ${tcpMemory()} (was ${before}), RSS ${mb(memory(srv.pid).rss)}`);
    }
    for (const s of socks) s.destroy();
    await srv.stop();
  },

  async framing() {
    const srv = await startServer();
    const smuggled = 'GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n';
    for (const fields of ['Transfer-Encoding: xchunked', 'Transfer-Encoding: gzip', 'Transfer-Encoding: identity',
      'Transfer-Encoding: chunked, identity', 'Host: evil.example']) {
      const s = await connect(srv.port);
      s.write(`POST /mcp HTTP/1.1\r\nHost: localhost\r\n${MCP_FIELDS}${fields}\r\n\r\n${smuggled}`);
      await sleep(500);
      const statuses = [...s.received.matchAll(/HTTP\/1\.1 (\d+ [^\r]*)/g)].map((m) => m[1]);
      report('framing', `${fields.padEnd(36)} answers: ${statuses.join(' + ') || 'none'}${s.closed ? ', closed' : ''}`);
      s.destroy();
    }
    await srv.stop();
  },

  async 'json-body'() {
    const srv = await startServer();
    const body = `[${'{},'.repeat(1398100)}{}]`;
    const post = () => new Promise((resolve) => {
      const req = http.request({ host: '127.0.0.1', port: srv.port, path: '/mcp', method: 'POST', agent: false,
        headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream' } }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      });
      req.on('error', () => resolve(0));
      req.end(body);
    });
    const rss = memory(srv.pid).rss;
    const cpu = cpuSeconds(srv.pid);
    const status = await post();
    const one = memory(srv.pid);
    report('json-body', `one 4 MiB body of [{},{},...]: status ${status}, peak RSS ${mb(one.hwm)} (from ${mb(rss)}), `
      + `CPU ${((cpuSeconds(srv.pid) - cpu) * 1000).toFixed(0)} ms`);
    let running = true;
    let sent = 0;
    const clients = Array.from({ length: 16 }, async () => {
      while (running) { await post(); sent += 1; }
    });
    await sleep(1000);
    const latency = await healthLatency(srv.port, 20);
    running = false;
    await Promise.all(clients);
    report('json-body', `16 clients sending it in a loop: ${latency}; ${sent} bodies; peak RSS ${mb(memory(srv.pid).hwm)}`);
    await srv.stop();
  },

  async 'gzip-bomb'() {
    const bomb = zlib.gzipSync(`[${'0,'.repeat(30_000_000)}0]`, { level: 9 });
    await withUpstream((req, res) => {
      res.writeHead(200, { 'content-type': 'application/json', 'content-encoding': 'gzip' });
      res.end(bomb);
    }, async (srv) => {
      const started = Date.now();
      const answer = await callTool(srv.port, 'list_markets');
      report('gzip-bomb', `${(bomb.length / 1024).toFixed(0)} KB of gzip inflating to 60 MB: one list_markets in `
        + `${Date.now() - started} ms, peak RSS ${mb(memory(srv.pid).hwm)}, answer ${answer.length} bytes: `
        + `${answer.slice(0, 140)}`);
    });
  },

  // The costliest answers that pass both caps: the most values, and the most text.
  async 'largest-valid'() {
    const shapes = {
      'values': `[${'{"k":[0,"x"]},'.repeat(124998)}{"k":[0,"x"]}]`,
      'text': `[${`"${'\\n'.repeat(1000)}",`.repeat(4100)}""]`,
    };
    for (const [shape, body] of Object.entries(shapes)) {
      await withUpstream((req, res) => {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(body);
      }, async (srv) => {
        const started = Date.now();
        const answer = await callTool(srv.port, 'list_markets');
        report('largest-valid', `${(body.length / 1048576).toFixed(1)} MiB of ${shape}: one list_markets in `
          + `${Date.now() - started} ms, peak RSS ${mb(memory(srv.pid).hwm)}, answer ${answer.length} bytes`);
      });
    }
  },

  async endless() {
    const chunk = Buffer.from('0,'.repeat(32768));
    await withUpstream((req, res) => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.write('[');
      const pump = () => { while (!res.destroyed && res.write(chunk)); if (!res.destroyed) res.once('drain', pump); };
      res.on('close', () => res.destroy());
      pump();
    }, async (srv) => {
      const started = Date.now();
      const answers = await Promise.all(Array.from({ length: 20 }, () => callTool(srv.port, 'list_markets')));
      report('endless', `20 concurrent list_markets on an endless body: ${Date.now() - started} ms, peak RSS `
        + `${mb(memory(srv.pid).hwm)}; first answer: ${answers[0].slice(0, 140)}`);
    });
  },
};

async function withUpstream(handler, body) {
  const upstream = http.createServer(handler);
  await new Promise((resolve) => { upstream.listen(0, '127.0.0.1', resolve); });
  const srv = await startServer({ env: { api: `http://127.0.0.1:${upstream.address().port}` } });
  try {
    await body(srv);
  } finally {
    await srv.stop();
    upstream.closeAllConnections();
    upstream.close();
  }
}

function callTool(port, name) {
  const text = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name, arguments: {} } });
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, path: '/mcp', method: 'POST', agent: false,
      headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream' } }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    });
    req.on('error', (e) => resolve(`error: ${e.message}`));
    req.end(text);
  });
}

const chosen = process.argv[2] ? process.argv[2].split(',') : Object.keys(rows);
console.log(`server: ${binary}`);
for (const name of chosen) {
  if (!rows[name]) throw new Error(`no row ${name}; rows: ${Object.keys(rows).join(', ')}`);
  await rows[name]();
}
