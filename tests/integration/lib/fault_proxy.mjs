// A JSON-RPC proxy on 127.0.0.1 in front of a node (anvil) that records every request in
// arrival order, with its arrival time `at`, and applies fault rules by method. A rule is
// `async ({ call, forward }) => reply`: `forward()` passes the request on and resolves with the
// node's reply { status, body } (body parsed); `reply` is such a reply (body an object or a ready
// text), null to never answer, or { hangUp: true } to close the connection without an answer.
import { setTimeout as sleep } from 'node:timers/promises';
import { startFakeService } from './harness.mjs';

export async function startFaultProxy(upstream) {
  const calls = [];
  const rules = new Map();
  const forward = async (text) => {
    const response = await fetch(upstream, { method: 'POST', headers: { 'content-type': 'application/json' }, body: text });
    return { status: response.status, body: await response.json() };
  };
  const service = await startFakeService(async (req) => {
    const message = JSON.parse(req.body);
    const call = { method: message.method, params: message.params, id: message.id, at: Date.now() };
    calls.push(call);
    const rule = rules.get(message.method) ?? passOn;
    try {
      return await rule({ call, forward: () => forward(req.body) });
    } catch (error) {
      // The node went away under a request still on its way (a request of a call that has
      // ended, as the node is stopped): answer as a gateway would rather than fail the process.
      return { status: 502, body: `the node is gone: ${error.cause?.code ?? error.message}` };
    }
  });
  return {
    url: service.url,
    calls,
    methods: () => calls.map((c) => c.method),
    // Replaces the rule of `method`; without a rule the request is passed on.
    rule(method, rule) { rules.set(method, rule); },
    close: () => service.close(),
  };
}

export const passOn = ({ forward }) => forward();

// Answers `result(call)` without asking the node.
export const answer = (result) => ({ call }) => ({ body: { jsonrpc: '2.0', id: call.id, result: result(call) } });

export const failWith = (status, text) => () => ({ status, body: text });

// Answers a JSON-RPC error without asking the node.
export const rpcError = (code, message) => ({ call }) => ({ body: { jsonrpc: '2.0', id: call.id, error: { code, message } } });

export const hang = () => null;

// Closes the connection without an answer.
export const hangUp = () => ({ hangUp: true });

// Passes the request on, waits for the node's reply, and answers with `rule` in its place.
export const afterForwarding = (rule) => async (context) => {
  await context.forward();
  return rule(context);
};

// Passes the request on at once and gives the node's reply only after `ms` milliseconds.
export const answerLate = (ms) => async ({ forward }) => {
  const reply = await forward();
  await sleep(ms);
  return reply;
};

// Passes the request on and replaces the result of the node's reply with `change(result, call)`.
export const rewriteResult = (change) => async ({ call, forward }) => {
  const reply = await forward();
  return { status: reply.status, body: { ...reply.body, result: change(reply.body.result, call) } };
};

// `rule` for the first `n` requests of the method, then `otherwise` (by default passed on).
export const firstTimes = (n, rule, otherwise = passOn) => {
  let seen = 0;
  return (context) => (seen++ < n ? rule(context) : otherwise(context));
};

// `rule` for every request whose first parameter is that of the method's first request (one
// transaction's hash, say); the others are passed on.
export const firstParamOnly = (rule) => {
  let first;
  return (context) => {
    const key = JSON.stringify(context.call.params?.[0]);
    first ??= key;
    return key === first ? rule(context) : passOn(context);
  };
};

// `rule` for the first `n` requests with the same first parameter (a transaction hash, say).
export const firstTimesEach = (n, rule) => {
  const seen = new Map();
  return (context) => {
    const key = JSON.stringify(context.call.params?.[0]);
    const count = seen.get(key) ?? 0;
    seen.set(key, count + 1);
    return count < n ? rule(context) : passOn(context);
  };
};

// The method's requests get `rules` in turn, over and over.
export const inTurn = (...rules) => {
  let seen = 0;
  return (context) => rules[seen++ % rules.length](context);
};
