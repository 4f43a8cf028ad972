// The official MCP TypeScript SDK client against the server, over stdio (local mode) and over
// streamable HTTP (hosted mode). It checks that an independent client accepts every answer and
// sees the server information, tools and errors that a user of the SDK would see.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { serverBinary, serverEnv, startFakeService, startHosted } from '../integration/lib/harness.mjs';

const BASE_INSTRUCTIONS = 'Zolva is a prediction market exchange. Markets ask whether the BTC price goes Up or '
  + 'Down over a period (5m to 1 day). Outcome tokens trade between 0.0025 and 0.9975 USDC and a winning '
  + 'token pays 1 USDC. The exchange runs on the Sepolia testnet with test USDC.';

const LOCAL_TOOLS = [
  'approve_trading', 'cancel_orders', 'close_position', 'get_market', 'get_open_orders', 'get_order_book',
  'get_order_history', 'get_pnl_history', 'get_positions', 'get_status', 'get_trader_stats', 'get_wallet',
  'list_markets', 'list_trades', 'place_order', 'redeem', 'set_auto_redeem', 'top_traders',
];
const HOSTED_TOOLS = [
  'get_market', 'get_order_book', 'get_pnl_history', 'get_positions', 'get_status', 'get_trader_stats',
  'list_markets', 'list_trades', 'top_traders',
];

const MARKET = '0x' + 'ab'.repeat(32);

// A data API whose /markets/... answers 500, whose settlement probe answers 503 with JSON and whose
// other health probes answer 200 with plain text.
async function startFakeApi() {
  return startFakeService((req) => {
    if (req.path === '/health/settlement') return { status: 503, body: { late: 3 } };
    if (req.path.startsWith('/health')) return { status: 200, body: 'fine', headers: { 'content-type': 'text/plain' } };
    if (req.path.startsWith('/markets/')) return { status: 500, body: 'database down' };
    return { status: 404, body: 'not found' };
  });
}

function newClient() {
  return new Client({ name: 'zolva-peer-test', version: '1.0.0' });
}

// Asserts a tools/call result is exactly one text item with the given error flag; returns the text.
function oneText(result, isError) {
  assert.equal(result.isError, isError, JSON.stringify(result));
  assert.equal(result.content.length, 1, JSON.stringify(result));
  assert.equal(result.content[0].type, 'text');
  assert.equal(typeof result.content[0].text, 'string');
  assert.equal(result.structuredContent, undefined);
  return result.content[0].text;
}

async function assertToolNotFound(client, name) {
  await assert.rejects(client.callTool({ name, arguments: {} }), (err) => {
    assert.ok(err instanceof McpError, `expected McpError, got ${err}`);
    assert.equal(err.code, -32602);
    assert.equal(err.message, 'MCP error -32602: tool not found');
    return true;
  });
}

// Checks shared by both transports.
function sharedChecks(ctx) {
  test('server version and capabilities', () => {
    assert.deepEqual(ctx.client.getServerVersion(), { name: 'zolva', version: '0.1.3' });
    assert.deepEqual(ctx.client.getServerCapabilities(), { tools: {} });
  });

  test('ping answers an empty result', async () => {
    assert.deepEqual(await ctx.client.ping(), {});
  });

  test('tools are listed once, sorted by name, with matching titles', async () => {
    const { tools, nextCursor } = await ctx.client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ctx.expectedTools);
    assert.equal(nextCursor, undefined);
    for (const t of tools) {
      assert.equal(t.annotations.title, t.title, t.name);
      assert.equal(t.inputSchema.type, 'object', t.name);
      assert.equal(t.outputSchema, undefined, t.name);
    }
    // A cursor changes nothing.
    const again = await ctx.client.listTools({ cursor: 'anything' });
    assert.deepEqual(again.tools, tools);
  });

  test('get_market without arguments is an error result, not an MCP error', async () => {
    const text = oneText(await ctx.client.callTool({ name: 'get_market' }), true);
    assert.equal(text, 'failed to deserialize parameters: missing field `market`');
  });

  test('get_market with a failing data API is an error result', async () => {
    const text = oneText(await ctx.client.callTool({ name: 'get_market', arguments: { market: MARKET } }), true);
    assert.match(text, /500/);
    assert.match(text, /database down/);
  });

  test('get_status reports a failing probe inside a successful result', async () => {
    const text = oneText(await ctx.client.callTool({ name: 'get_status', arguments: { ignored: [1, 2] } }), false);
    const status = JSON.parse(text);
    assert.deepEqual(Object.keys(status), ['api', 'live_trades', 'settlement']);
    assert.equal(status.api.healthy, true);
    assert.equal(status.live_trades.healthy, true);
    assert.equal(status.settlement.healthy, false);
    assert.deepEqual(status.settlement.details, { late: 3 });
  });

  test('unknown and wrongly cased tools reject with -32602 "tool not found"', async () => {
    await assertToolNotFound(ctx.client, 'no_such_tool');
    await assertToolNotFound(ctx.client, 'Get_market');
  });

  test('unimplemented lists are empty and unimplemented methods are -32601', async () => {
    assert.deepEqual(await ctx.client.listPrompts(), { prompts: [] });
    assert.deepEqual(await ctx.client.listResources(), { resources: [] });
    assert.deepEqual(await ctx.client.listResourceTemplates(), { resourceTemplates: [] });
    await assert.rejects(ctx.client.getPrompt({ name: 'x' }), (err) => {
      assert.ok(err instanceof McpError);
      assert.equal(err.code, -32601);
      assert.equal(err.message, 'MCP error -32601: prompts/get');
      return true;
    });
  });

  test('concurrent requests are matched to their answers', async () => {
    const [list, ping, bad, status] = await Promise.all([
      ctx.client.listTools(),
      ctx.client.ping(),
      ctx.client.callTool({ name: 'get_market', arguments: { market: 7 } }),
      ctx.client.callTool({ name: 'get_status' }),
    ]);
    assert.equal(list.tools.length, ctx.expectedTools.length);
    assert.deepEqual(ping, {});
    assert.equal(oneText(bad, true), 'failed to deserialize parameters: invalid type: integer `7`, expected a string');
    oneText(status, false);
  });
}

describe('SDK client over stdio (local mode)', () => {
  const ctx = { expectedTools: LOCAL_TOOLS };
  let api;
  let transport;
  let child;
  let stderr = '';

  before(async () => {
    api = await startFakeApi();
    transport = new StdioClientTransport({
      command: serverBinary(),
      args: [],
      env: serverEnv({ ZOLVA_API_URL: api.url }),
      stderr: 'pipe',
    });
    transport.stderr.setEncoding('utf8');
    transport.stderr.on('data', (d) => { stderr += d; });
    ctx.client = newClient();
    await ctx.client.connect(transport);
    // The SDK keeps its child process private; it is read here only to check how the server ends.
    child = transport._process;
    assert.ok(child, 'the SDK transport exposes no child process');
  });

  after(async () => {
    await ctx.client?.close();
    await api?.close();
  });

  test('local instructions', () => {
    const text = ctx.client.getInstructions();
    assert.equal(text.length, 431);
    assert.ok(text.startsWith(BASE_INSTRUCTIONS));
    assert.ok(text.endsWith('sending transactions.'));
  });

  test('wallet tools are callable locally (an error result without a wallet key)', async () => {
    const result = await ctx.client.callTool({ name: 'get_wallet' });
    oneText(result, true);
  });

  sharedChecks(ctx);

  test('closing the client ends the server with status 0 and nothing on stderr', async () => {
    const exited = new Promise((resolve) => {
      if (child.exitCode !== null) resolve(child.exitCode);
      else child.once('exit', (code) => resolve(code));
    });
    const started = Date.now();
    await ctx.client.close();
    assert.equal(await exited, 0);
    // The SDK sends SIGTERM after 2 s; the server must have ended on end of input before that.
    assert.ok(Date.now() - started < 2000, 'server did not end when its input closed');
    assert.equal(stderr, '');
  });
});

// The CPUs this process may run on (from Cpus_allowed_list), lowest first.
function allowedCpus() {
  const line = readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith('Cpus_allowed_list:'));
  const cpus = [];
  for (const range of (line ?? 'Cpus_allowed_list: 0').split(':')[1].trim().split(',')) {
    const [from, to = from] = range.split('-').map(Number);
    for (let c = from; c <= to; c++) cpus.push(c);
  }
  return cpus;
}

describe('SDK sessions that end by closing standard input', () => {
  // The end of a session races with whatever still touches the runtime while it is torn down
  // (the standard-input reader thread above all); pinning the server to one or two CPUs makes
  // such races show. Every short session must still end with status 0 and a silent stderr.
  const taskset = ['/usr/bin/taskset', '/bin/taskset'].find((p) => existsSync(p));
  const allowed = allowedCpus();
  const cpuSets = [{ cpus: String(allowed[0]), sessions: 20 }];
  if (allowed.length >= 2) cpuSets.push({ cpus: `${allowed[0]},${allowed[1]}`, sessions: 30 });

  for (const { cpus, sessions } of cpuSets) {
    test(`${sessions} sessions on CPUs ${cpus} all exit cleanly`, { skip: !taskset && 'taskset not installed' }, async () => {
      const failures = [];
      for (let i = 0; i < sessions; i++) {
        const transport = new StdioClientTransport({
          command: taskset, args: ['-c', cpus, serverBinary()], env: serverEnv(), stderr: 'pipe',
        });
        let stderr = '';
        transport.stderr.setEncoding('utf8');
        transport.stderr.on('data', (d) => { stderr += d; });
        const client = newClient();
        await client.connect(transport);
        const child = transport._process;
        const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
        assert.deepEqual(await client.ping(), {});
        await client.close();
        const { code, signal } = await exited;
        if (code !== 0 || stderr !== '') failures.push(`session ${i}: code ${code}, signal ${signal}, stderr ${JSON.stringify(stderr)}`);
      }
      assert.deepEqual(failures, []);
    });
  }
});

describe('SDK client over streamable HTTP (hosted mode)', () => {
  const ctx = { expectedTools: HOSTED_TOOLS };
  let api;
  let server;
  let transport;

  before(async () => {
    api = await startFakeApi();
    server = await startHosted({ ZOLVA_API_URL: api.url });
    transport = new StreamableHTTPClientTransport(new URL(server.url));
    ctx.client = newClient();
    await ctx.client.connect(transport);
  });

  after(async () => {
    await ctx.client?.close();
    await server?.stop();
    await api?.close();
  });

  test('stateless: no session id, and the newest revision is negotiated', () => {
    assert.equal(transport.sessionId, undefined);
    assert.equal(transport.protocolVersion, '2025-11-25');
  });

  test('hosted instructions', () => {
    const text = ctx.client.getInstructions();
    assert.ok(text.startsWith(BASE_INSTRUCTIONS));
    const addendum = text.slice(BASE_INSTRUCTIONS.length);
    const prefix = ' This hosted server is read-only: markets, order books, trades, and positions and stats of any '
      + 'wallet address. To trade, the user installs the local server with their own wallet key '
      + '(npx -y @zolva/mcp, see ';
    assert.ok(addendum.startsWith(prefix), addendum);
    assert.ok(text.endsWith(').'));
    const page = new URL(addendum.slice(prefix.length, -2));
    assert.equal(page.protocol, 'https:');
    assert.equal(page.pathname, '/mcp');
  });

  test('removed wallet tools are unknown tools', async () => {
    await assertToolNotFound(ctx.client, 'place_order');
    await assertToolNotFound(ctx.client, 'get_wallet');
  });

  sharedChecks(ctx);

  test('a second client on a fresh transport works alongside the first', async () => {
    const other = newClient();
    await other.connect(new StreamableHTTPClientTransport(new URL(server.url)));
    try {
      assert.deepEqual(await other.ping(), {});
      assert.deepEqual(await ctx.client.ping(), {});
    } finally {
      await other.close();
    }
    assert.equal(server.stdout, '');
  });
});
