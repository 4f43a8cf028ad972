// A fake Ethereum JSON-RPC node on 127.0.0.1: `answer(method, params, call)` returns a result
// value, `nullResult` for the result null, { error: { code, message } }, { raw: { status, body } }
// for a reply that is not JSON-RPC, or null to never answer. Every request is recorded as
// { method, params, body, call } in arrival order.
import { startFakeService } from './harness.mjs';

export async function startFakeNode(answer) {
  const calls = [];
  const service = await startFakeService(async (req) => {
    let message;
    try { message = JSON.parse(req.body); } catch { return { status: 400, body: 'not JSON' }; }
    const call = { method: message.method, params: message.params, body: req.body, id: message.id };
    calls.push(call);
    const reply = await answer(message.method, message.params, call);
    if (reply === null) return null;  // never answer
    if (reply === nullResult) return { body: { jsonrpc: '2.0', id: message.id, result: null } };
    if (reply && reply.raw) return reply.raw;
    if (reply && reply.error) return { body: { jsonrpc: '2.0', id: message.id, error: reply.error } };
    return { body: { jsonrpc: '2.0', id: message.id, result: reply } };
  });
  return {
    url: service.url,
    calls,
    methods: () => calls.map((c) => c.method),
    close: () => service.close(),
  };
}

export const nullResult = Symbol('null result');

export const word = (n) => '0x' + BigInt(n).toString(16).padStart(64, '0');
