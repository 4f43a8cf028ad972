// Times get_wallet against anvil side by side with the same five node requests sent directly.
//
// Starts anvil (the test peers' package) with the test contracts at the build's addresses and a
// fresh funded wallet, and the server in local mode over stdio with that wallet. Then, in
// alternating blocks so that both sides see the same machine load, it times:
//   - tool: one MCP tools/call get_wallet, sent on the server's stdin and read back from stdout;
//   - direct: eth_getBalance and the four eth_calls that get_wallet makes, one after the other,
//     as JSON-RPC POSTs over one kept-alive HTTP connection from this process.
// Prints min, median and p90 of each in microseconds, and the ratio of the medians.
// Settings: BENCH_ROUNDS (blocks, default 20), BENCH_BLOCK (calls per block, default 25).
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import { startChain } from '../../tests/integration/lib/chain.mjs';
import { startStdio, toolText } from '../../tests/integration/lib/harness.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? 20);
const block = Number(process.env.BENCH_BLOCK ?? 25);

const chain = await startChain();
const server = startStdio({ ZOLVA_PRIVATE_KEY: chain.wallet.privateKey, ZOLVA_RPC_URL: chain.anvil.url });
try {
  await server.initialize();
  const first = toolText(await server.callTool('get_wallet', {}));
  if (first.isError) throw new Error(`get_wallet failed: ${first.text}`);

  const { usdc, market, exchange, autoRedeemer } = chain.addresses;
  const me = chain.wallet.address.toLowerCase();
  const word = (address) => address.toLowerCase().slice(2).padStart(64, '0');
  const requests = [
    ['eth_getBalance', [me, 'latest']],
    ['eth_call', [{ to: usdc.toLowerCase(), data: '0x70a08231' + word(me) }, 'latest']],
    ['eth_call', [{ to: usdc.toLowerCase(), data: '0xdd62ed3e' + word(me) + word(exchange) }, 'latest']],
    ['eth_call', [{ to: market.toLowerCase(), data: '0xe985e9c5' + word(me) + word(exchange) }, 'latest']],
    ['eth_call', [{ to: market.toLowerCase(), data: '0xe985e9c5' + word(me) + word(autoRedeemer) }, 'latest']],
  ].map(([method, params], i) => JSON.stringify({ jsonrpc: '2.0', id: i + 1, method, params }));

  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const target = new URL(chain.anvil.url);
  const post = (body) => new Promise((resolve, reject) => {
    const req = http.request({ host: target.hostname, port: target.port, path: '/', method: 'POST', agent,
      headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(text));
    });
    req.on('error', reject);
    req.end(body);
  });
  const direct = async () => {
    for (const body of requests) {
      const answer = JSON.parse(await post(body));
      if (answer.error) throw new Error(JSON.stringify(answer.error));
    }
  };
  const tool = async () => {
    const { isError, text } = toolText(await server.callTool('get_wallet', {}));
    if (isError) throw new Error(text);
  };

  const time = async (fn, into) => {
    for (let i = 0; i < block; i++) {
      const t = performance.now();
      await fn();
      into.push((performance.now() - t) * 1000);
    }
  };
  // Warm-up: connections open, code paths hot.
  await time(direct, []);
  await time(tool, []);
  const toolTimes = [];
  const directTimes = [];
  for (let r = 0; r < rounds; r++) {
    if (r % 2 === 0) { await time(tool, toolTimes); await time(direct, directTimes); }
    else { await time(direct, directTimes); await time(tool, toolTimes); }
  }
  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return { min: Math.round(s[0]), median: Math.round(at(0.5)), p90: Math.round(at(0.9)), n: s.length };
  };
  const t = stats(toolTimes);
  const d = stats(directTimes);
  console.log(`get_wallet tool call   (us): min ${t.min}  median ${t.median}  p90 ${t.p90}  (n=${t.n})`);
  console.log(`five direct requests   (us): min ${d.min}  median ${d.median}  p90 ${d.p90}  (n=${d.n})`);
  const ratio = t.median / d.median;
  console.log(`RESULT tool_median_us=${t.median} direct_median_us=${d.median} ratio=${ratio.toFixed(2)} target<=1.5 ${ratio <= 1.5 ? 'met' : 'missed'}`);
  agent.destroy();
  process.exitCode = ratio <= 1.5 || process.env.BENCH_STRICT !== '1' ? 0 : 1;
} finally {
  await server.close();
  await chain.stop();
}
