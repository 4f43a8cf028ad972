// The bound on a tool's answer: at most 32 MiB of text. A small upstream body can have an
// indented text hundreds of times its size (the indentation grows with values times depth); such
// an answer is refused before it is written, so that the server's memory stays bounded too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startFakeService, startStdio, toolText } from './lib/harness.mjs';

const MAX_ANSWER = 32 * 1024 * 1024;
const TOO_LARGE = 'the answer is larger than 32 MiB';

// The process's peak resident memory so far, in MiB.
function peakMiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmHWM:\s+(\d+) kB$/m.exec(status)[1]) / 1024;
}

// `count` zeros inside `depth` nested arrays, as compact JSON text.
function nestedZeros(depth, count) {
  return '['.repeat(depth) + Array(count).fill('0').join(',') + ']'.repeat(depth);
}

// The refusal, asserted without repeating a long answer in the failure message.
function assertRefused(answer) {
  const { text, isError } = toolText(answer);
  assert.ok(text.length < 1000, `an answer of ${text.length} bytes`);
  assert.deepEqual({ text, isError }, { text: TOO_LARGE, isError: true });
}

async function withDataApi(body, run) {
  const api = await startFakeService(() => ({ body, headers: { 'content-type': 'application/json' } }));
  const server = startStdio({ ZOLVA_API_URL: api.url });
  try {
    await server.initialize();
    await run(server);
  } finally {
    await server.close();
    await api.close();
  }
}

// The peak memory of a fresh server after one list_markets call on `body`, and its answer.
async function peakAfterOneCall(body) {
  let result;
  await withDataApi(body, async (server) => {
    const answer = await server.callTool('list_markets', {}, 60000);
    result = { answer, peak: peakMiB(server.child.pid) };
    // The server goes on answering.
    assert.deepEqual((await server.request('ping')).result, {});
  });
  return result;
}

test('an answer whose indented text would pass 32 MiB is refused, without the memory for it', async (t) => {
  // 0.95 MiB nested 255 deep: 499,255 values, within the 8 MiB and 500,000-value bounds of a
  // response; indented, 245 MiB. Before the bound one call took the server to about 500 MiB.
  const deep = nestedZeros(255, 499000);
  assert.ok(deep.length < 1024 * 1024);
  const refused = await peakAfterOneCall(deep);
  assertRefused(refused.answer);
  // The same number of values side by side, answered with 2.9 MB: what reading such a body costs
  // (about 30 MiB here, about 150 MiB under AddressSanitizer). The refusal costs no more.
  const flat = await peakAfterOneCall(nestedZeros(1, 499254));
  assert.equal(toolText(flat.answer).isError, false);
  t.diagnostic(`peak memory: ${refused.peak.toFixed(1)} MiB refused, ${flat.peak.toFixed(1)} MiB answered flat`);
  assert.ok(refused.peak < flat.peak + 16, `peak ${refused.peak.toFixed(1)} MiB, flat ${flat.peak.toFixed(1)} MiB`);
  assert.ok(refused.peak < 256, `peak ${refused.peak.toFixed(1)} MiB`);
});

test('an answer of exactly 32 MiB is given whole, one byte more is refused', async () => {
  // Numbers nested 100 deep take 203 bytes a line indented; a string fills up the rest. The
  // indented form is the one JSON.stringify writes with two spaces.
  const value = (padding) => {
    let inner = [...Array(165000).fill(0), 'x'.repeat(padding)];
    for (let level = 1; level < 100; level++) inner = [inner];
    return inner;
  };
  const padding = MAX_ANSWER - JSON.stringify(value(0), null, 2).length;
  assert.ok(padding > 0 && padding < 100000, `padding ${padding}`);
  const exact = value(padding);
  const expected = JSON.stringify(exact, null, 2);
  assert.equal(expected.length, MAX_ANSWER);

  await withDataApi(JSON.stringify(exact), async (server) => {
    const answer = toolText(await server.callTool('list_markets', {}, 60000));
    assert.equal(answer.isError, false);
    assert.equal(answer.text.length, MAX_ANSWER);
    assert.ok(answer.text === expected, 'the answer is the indented text, byte for byte');
  });
  await withDataApi(JSON.stringify(value(padding + 1)), async (server) => {
    assertRefused(await server.callTool('list_markets', {}, 60000));
  });
});
