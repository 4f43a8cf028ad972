// Drives place_order calls through a server in local mode on stdio against the tests' fake order
// service (HTTP and WebSocket on 127.0.0.1), which logs in at once, accepts every order and ends
// its event gathering at once with a "canceled" event.
//
// Usage: node place_order_driver.mjs <command...>
// Runs the command (the server, e.g. under valgrind) with ZOLVA_PRIVATE_KEY and ZOLVA_CLOB_URL
// set, makes WARMUP calls, runs `callgrind_control -d <pid>` when CALLGRIND_DUMP=1, makes CALLS
// calls one after another, dumps again, and prints "calls <n>" and "seconds <s>" on stdout.
import { execFileSync, spawn } from 'node:child_process';
import { answerAtOnce, startFakeOrderService } from '../../tests/integration/lib/fake_order_service.mjs';
import { TEST_KEY } from '../../tests/integration/lib/typed_data.mjs';
import { answersByLine } from './stdio_answers.mjs';

const [, , ...command] = process.argv;
const calls = Number(process.env.CALLS || 20);
const warmup = Number(process.env.WARMUP || 3);
const dump = process.env.CALLGRIND_DUMP === '1';
const order = {
  market: '0xabababababababababababababababab0123456789abcdef0123456789abcdef',
  outcome: 'up', side: 'buy', shares: 10, price: 0.1,
};

const service = await startFakeOrderService({ script: answerAtOnce });
const env = { ...process.env, ZOLVA_PRIVATE_KEY: TEST_KEY, ZOLVA_CLOB_URL: service.url };
for (const k of Object.keys(env)) if (/^(http|https|all|no)_proxy$/i.test(k)) delete env[k];
const child = spawn(command[0], command.slice(1), { env, stdio: ['pipe', 'pipe', 'inherit'] });
child.stdin.on('error', () => {});

const waiting = answersByLine(child.stdout);
let nextId = 1;
function request(method, params) {
  const id = nextId++;
  const answer = new Promise((resolve) => waiting.set(id, resolve));
  child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
  return answer;
}
async function placeOrder() {
  const a = await request('tools/call', { name: 'place_order', arguments: order });
  if (a.result?.isError !== false) throw new Error(`place_order failed: ${JSON.stringify(a)}`);
}
const dumpCounters = () => { if (dump) execFileSync('callgrind_control', ['-d', String(child.pid)], { stdio: 'ignore' }); };

try {
  await request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
  child.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
  for (let i = 0; i < warmup; i += 1) await placeOrder();
  dumpCounters();
  const started = process.hrtime.bigint();
  for (let i = 0; i < calls; i += 1) await placeOrder();
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  dumpCounters();
  if (service.errors.length) throw service.errors[0];
  console.log(`calls ${calls}`);
  console.log(`seconds ${seconds.toFixed(3)}`);
} finally {
  child.stdin.end();
  await new Promise((resolve) => child.on('close', resolve));
  await service.close();
}
