// Shared test harness: starts the built server (stdio or hosted), talks MCP to it, and runs
// local fake services that record what they receive. Everything listens on 127.0.0.1.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');

export function serverBinary() {
  return process.env.ZOLVA_MCP_BIN || path.join(repoRoot, 'build', 'zolva-mcp');
}

// The server's environment: nothing of the caller's ZOLVA_ or proxy settings, plus `extra`.
// Unless a test names them, the outside services point at a closed local port.
export function serverEnv(extra = {}) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (k.startsWith('ZOLVA_') || /^(http|https|all|no)_proxy$/i.test(k)) continue;
    env[k] = v;
  }
  Object.assign(env, {
    ZOLVA_API_URL: 'http://127.0.0.1:9',
    ZOLVA_CLOB_URL: 'http://127.0.0.1:9',
    ZOLVA_RPC_URL: 'http://127.0.0.1:9',
  });
  for (const [k, v] of Object.entries(extra)) {
    if (v === undefined) delete env[k];
    else env[k] = v;
  }
  return env;
}

// A process with its output collected; `exited` resolves to { code, signal, stdout, stderr }.
function collect(child) {
  const out = { stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { out.stderr += d; });
  const exited = new Promise((resolve) => {
    child.on('close', (code, signal) => resolve({ code, signal, ...out }));
  });
  return { out, exited };
}

// The command and arguments that run `binary` with an open-files limit when `openFiles` is
// given: a number sets the soft and the hard limit, a pair [soft, hard] each of them.
function withOpenFiles(binary, openFiles) {
  if (openFiles === undefined) return [binary, []];
  const [soft, hard] = Array.isArray(openFiles) ? openFiles : [openFiles, openFiles];
  return ['/bin/sh', ['-c', `ulimit -Sn ${soft} && ulimit -Hn ${hard} && exec "$0"`, binary]];
}

// Local mode over stdio. `request` sends a JSON-RPC request and resolves with its answer.
// `binary` replaces the built server; `openFiles` starts it with an open-files limit (see
// withOpenFiles).
export function startStdio(env = {}, { binary = serverBinary(), openFiles } = {}) {
  const [command, args] = withOpenFiles(binary, openFiles);
  const child = spawn(command, args, { env: serverEnv(env), stdio: ['pipe', 'pipe', 'pipe'] });
  const { out, exited } = collect(child);
  const waiting = new Map();
  const lines = [];
  // The pieces of the line in progress: each piece of output is searched once, so that a long
  // answer costs its length, not its length times its number of pieces.
  let pending = [];
  let nextId = 1;
  child.stdout.on('data', (d) => {
    out.stdout += d;
    let start = 0;
    let nl;
    while ((nl = d.indexOf('\n', start)) >= 0) {
      pending.push(d.slice(start, nl));
      start = nl + 1;
      const line = pending.join('');
      pending = [];
      lines.push(line);
      let msg;
      try { msg = JSON.parse(line); } catch { continue; }
      const key = JSON.stringify(msg.id ?? null);
      const w = waiting.get(key);
      if (w) { waiting.delete(key); w(msg); }
    }
    if (start < d.length) pending.push(d.slice(start));
  });
  child.stdin.on('error', () => {});
  const api = {
    child,
    lines,
    exited,
    get stdout() { return out.stdout; },
    get stderr() { return out.stderr; },
    sendLine(text) { child.stdin.write(text + '\n'); },
    send(msg) { child.stdin.write(JSON.stringify(msg) + '\n'); },
    answerFor(id, timeoutMs = 30000) {
      const key = JSON.stringify(id);
      return new Promise((resolve, reject) => {
        const t = setTimeout(() => reject(new Error(`no answer for id ${key}`)), timeoutMs);
        waiting.set(key, (m) => { clearTimeout(t); resolve(m); });
      });
    },
    request(method, params, id = nextId++, timeoutMs = undefined) {
      const p = api.answerFor(id, timeoutMs);
      const msg = { jsonrpc: '2.0', id, method };
      if (params !== undefined) msg.params = params;
      api.send(msg);
      return p;
    },
    notify(method, params) {
      const msg = { jsonrpc: '2.0', method };
      if (params !== undefined) msg.params = params;
      api.send(msg);
    },
    async initialize(protocolVersion = '2025-06-18') {
      const answer = await api.request('initialize', {
        protocolVersion, capabilities: {}, clientInfo: { name: 'test', version: '1.0' },
      });
      api.notify('notifications/initialized');
      return answer;
    },
    // Calls a tool and resolves with the JSON-RPC answer (rejects after `timeoutMs`, 30 s by
    // default).
    callTool(name, args, timeoutMs = undefined) {
      const params = { name };
      if (args !== undefined) params.arguments = args;
      return api.request('tools/call', params, undefined, timeoutMs);
    },
    async close() {
      child.stdin.end();
      return exited;
    },
    kill() { child.kill('SIGKILL'); return exited; },
  };
  return api;
}

// The inodes of the sockets a process holds open, read from /proc.
export function socketInodes(pid) {
  const inodes = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    let target;
    try { target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { continue; }
    const m = /^socket:\[(\d+)\]$/.exec(target);
    if (m) inodes.add(m[1]);
  }
  return inodes;
}

// The loopback port a process listens on: its sockets matched against the listening TCP sockets
// of its network namespace.
export function listeningPort(pid) {
  const inodes = socketInodes(pid);
  const LISTEN = '0A';
  for (const table of ['tcp', 'tcp6']) {
    const rows = fs.readFileSync(`/proc/${pid}/net/${table}`, 'utf8').trim().split('\n').slice(1);
    for (const row of rows) {
      const f = row.trim().split(/\s+/);
      if (f[3] === LISTEN && inodes.has(f[9])) return parseInt(f[1].split(':')[1], 16);
    }
  }
  throw new Error(`process ${pid} listens on no TCP port`);
}

// The server built with bounds short enough for tests (tests/tools/zolva_mcp_short_bounds.cpp).
export function shortBoundsBinary() {
  return path.join(path.dirname(serverBinary()), 'test-tools', 'zolva_mcp_short_bounds');
}

// Hosted mode on a loopback port of the system's choice; resolves once the serving line has
// been written (the listener is bound by then) and its port read. `binary` replaces the built
// server; `openFiles` starts it with an open-files limit (see withOpenFiles).
export async function startHosted(env = {}, { binary = serverBinary(), openFiles } = {}) {
  const [command, args] = withOpenFiles(binary, openFiles);
  const child = spawn(command, args, {
    env: serverEnv({ ZOLVA_HTTP_ADDR: '127.0.0.1:0', ...env }), stdio: ['ignore', 'pipe', 'pipe'],
  });
  const { out, exited } = collect(child);
  child.stdout.on('data', (d) => { out.stdout += d; });
  await new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`no serving line: ${out.stderr}`)), 15000);
    const check = () => {
      if (!out.stderr.includes('\n')) return;
      clearTimeout(t);
      if (out.stderr.startsWith('zolva-mcp: serving read-only MCP on ')) resolve();
      else reject(new Error(`not serving: ${out.stderr}`));
    };
    child.stderr.on('data', check);
    exited.then((r) => { clearTimeout(t); reject(new Error(`server ended: ${JSON.stringify(r)}`)); });
    check();
  });
  const port = listeningPort(child.pid);
  const addr = `127.0.0.1:${port}`;
  return {
    child,
    port,
    url: `http://${addr}/mcp`,
    base: `http://${addr}`,
    get stderr() { return out.stderr; },
    get stdout() { return out.stdout; },
    async stop() { child.kill('SIGTERM'); return exited; },
  };
}

// Runs the program with its output collected (for start-up failures); stdin is closed at once.
export function runOnce(env = {}, input = '', timeoutMs = 15000) {
  const child = spawn(serverBinary(), [], { env: serverEnv(env), stdio: ['pipe', 'pipe', 'pipe'] });
  const { out, exited } = collect(child);
  child.stdout.on('data', (d) => { out.stdout += d; });
  child.stdin.on('error', () => {});
  child.stdin.end(input);
  const t = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  return exited.finally(() => clearTimeout(t));
}

export const mcpHeaders = {
  'content-type': 'application/json',
  accept: 'application/json, text/event-stream',
};

// One POST to /mcp; resolves with { status, headers, text, json }.
export async function postMcp(url, body, headers = {}) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { ...mcpHeaders, ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try { json = JSON.parse(text); } catch { json = undefined; }
  return { status: res.status, headers: res.headers, text, json };
}

// A connected socket that collects what it receives; `ended` resolves with that text once the
// connection is closed (by either side, or reset).
export function connectRaw(port) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1');
    sock.setEncoding('latin1');
    sock.received = '';
    sock.on('data', (d) => { sock.received += d; });
    sock.ended = new Promise((done) => {
      sock.on('close', () => done(sock.received));
    });
    sock.on('error', () => {});
    sock.once('connect', () => resolve(sock));
    sock.once('error', reject);
  });
}

// Resolves with `promise`'s value, or with `fallback` after `ms`.
export function within(ms, promise, fallback = 'timed out') {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(fallback), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// A raw HTTP/1.1 exchange over a socket, for requests fetch will not send (odd Host headers).
export function rawHttp(port, requestText) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1');
    let data = '';
    sock.setEncoding('latin1');
    sock.on('data', (d) => { data += d; });
    sock.on('end', () => resolve(parseRawResponse(data)));
    sock.on('error', reject);
    sock.write(requestText, 'latin1');
    setTimeout(() => sock.end(), 2000);
  });
}

export function parseRawResponse(data) {
  const head = data.split('\r\n\r\n')[0];
  const body = data.slice(head.length + 4);
  const [statusLine, ...headerLines] = head.split('\r\n');
  const headers = {};
  for (const h of headerLines) {
    const i = h.indexOf(':');
    headers[h.slice(0, i).trim().toLowerCase()] = h.slice(i + 1).trim();
  }
  return { status: Number(statusLine.split(' ')[1]), headers, body, raw: data };
}

// A fake HTTP service on 127.0.0.1:0. `handler(req)` returns { status, body, headers } (body a
// string or a value sent as JSON) or a promise of it; returning null leaves the request hanging,
// and { hangUp: true } closes the connection without an answer.
// Each request is recorded as { method, url, path, query, headers (raw pairs in order) }.
export async function startFakeService(handler) {
  const requests = [];
  const hanging = new Set();
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const url = req.url;
    const q = url.indexOf('?');
    const rec = {
      method: req.method,
      url,
      path: q < 0 ? url : url.slice(0, q),
      query: q < 0 ? null : url.slice(q + 1),
      headers: [],
      body: Buffer.concat(chunks).toString('utf8'),
    };
    for (let i = 0; i < req.rawHeaders.length; i += 2) rec.headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
    requests.push(rec);
    const answer = await handler(rec);
    if (answer == null) { hanging.add(res); return; }
    if (answer.hangUp) { res.socket?.destroy(); return; }
    const status = answer.status ?? 200;
    let body = answer.body ?? '';
    const headers = { ...(answer.headers ?? {}) };
    if (typeof body !== 'string' && !Buffer.isBuffer(body)) {
      body = JSON.stringify(body);
      headers['content-type'] ??= 'application/json';
    }
    res.writeHead(status, headers);
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    requests,
    async close() {
      for (const r of hanging) r.destroy();
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// The text of a tools/call answer, asserting it is one text item.
export function toolText(answer) {
  const content = answer.result?.content;
  if (!Array.isArray(content) || content.length !== 1 || content[0].type !== 'text') {
    throw new Error(`not a one-text tool result: ${JSON.stringify(answer)}`);
  }
  return { text: content[0].text, isError: answer.result.isError };
}
