// The published input schemas checked by an independent JSON Schema validator (ajv, draft
// 2020-12, strict mode), and checked against what the server's argument decoding accepts: for
// each case the validator's verdict and the server's must agree.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Ajv2020 } from 'ajv/dist/2020.js';
import { startStdio, toolText } from '../integration/lib/harness.mjs';

const DESERIALIZE_PREFIX = 'failed to deserialize parameters: ';
const MARKET = '0x' + 'ab'.repeat(32);

// The "format" values the schemas use, with the ranges the decoding enforces.
function newAjv() {
  const ajv = new Ajv2020({ strict: true, allowUnionTypes: true, allErrors: true });
  ajv.addFormat('uint32', { type: 'number', validate: (n) => Number.isInteger(n) && n >= 0 && n <= 0xffffffff });
  ajv.addFormat('uint64', { type: 'number', validate: (n) => Number.isInteger(n) && n >= 0 && n < 2 ** 64 });
  ajv.addFormat('double', { type: 'number', validate: (n) => Number.isFinite(n) });
  return ajv;
}

// The first non-null type of a field schema.
function baseType(fieldSchema) {
  return Array.isArray(fieldSchema.type) ? fieldSchema.type.find((t) => t !== 'null') : fieldSchema.type;
}

// A value of the field's type that decoding accepts, and values of the wrong type.
const GOOD = { string: 'x', integer: 1, number: 0.5, boolean: true, array: ['x'] };
const WRONG = {
  string: [5, true, {}],
  integer: ['1', -1, 0.5, false],
  number: ['0.5', true, []],
  boolean: [1, 'true'],
  array: ['x', [7], {}],
};

describe('published input schemas', () => {
  let server;
  let tools;
  let validators;

  before(async () => {
    server = startStdio();
    await server.initialize();
    const answer = await server.request('tools/list', {});
    tools = new Map(answer.result.tools.map((t) => [t.name, t]));
    const ajv = newAjv();
    validators = new Map([...tools].map(([name, t]) => [name, ajv.compile(t.inputSchema)]));
  });

  after(async () => { await server?.close(); });

  // Whether the server's decoding accepted the arguments (a tool result that is not a decoding
  // refusal); returns the refusal text too.
  async function serverAccepts(name, args) {
    const answer = await server.callTool(name, args);
    assert.equal(answer.error, undefined, `${name} ${JSON.stringify(args)}: ${JSON.stringify(answer)}`);
    const { text, isError } = toolText(answer);
    const refused = isError && text.startsWith(DESERIALIZE_PREFIX);
    return { accepted: !refused, text };
  }

  async function assertAgree(name, args, expected) {
    const validate = validators.get(name);
    const schemaSays = validate(args);
    const { accepted, text } = await serverAccepts(name, args);
    const label = `${name} ${JSON.stringify(args)}`;
    assert.equal(schemaSays, expected, `${label}: schema verdict ${JSON.stringify(validate.errors)}`);
    assert.equal(accepted, expected, `${label}: server said ${text}`);
  }

  test('all eighteen schemas compile and pass the draft 2020-12 meta-schema', () => {
    assert.equal(tools.size, 18);
    const ajv = newAjv();
    for (const [name, t] of tools) {
      assert.equal(ajv.validateSchema(t.inputSchema), true, `${name}: ${JSON.stringify(ajv.errors)}`);
      assert.equal(t.inputSchema.type, 'object', name);
      assert.equal(typeof validators.get(name), 'function', name);
    }
  });

  test('tools without parameters accept any object', async () => {
    for (const name of ['get_status', 'get_wallet', 'get_open_orders', 'approve_trading']) {
      assert.deepEqual(tools.get(name).inputSchema, { properties: {}, type: 'object' });
      assert.equal(validators.get(name)({ anything: [1, null] }), true, name);
    }
  });

  // Cases named by what they show; each must get the same verdict from ajv and from the server.
  const cases = [
    ['place_order with every required field', 'place_order',
      { market: MARKET, outcome: 'up', side: 'buy', shares: 10, price: 0.5 }, true],
    ['place_order with optional fields null', 'place_order',
      { market: MARKET, outcome: 'up', side: 'buy', shares: 10, price: 0.5, time_in_force: null, expires_in_seconds: null }, true],
    ['place_order with an integer price', 'place_order',
      { market: MARKET, outcome: 'up', side: 'buy', shares: 10, price: 1 }, true],
    ['place_order with unknown extra keys', 'place_order',
      { market: MARKET, outcome: 'up', side: 'buy', shares: 10, price: 0.5, note: { nested: [null] } }, true],
    ['place_order without market', 'place_order', { outcome: 'up', side: 'buy', shares: 10, price: 0.5 }, false],
    ['place_order with Market in other case', 'place_order',
      { Market: MARKET, outcome: 'up', side: 'buy', shares: 10, price: 0.5 }, false],
    ['place_order with negative shares', 'place_order',
      { market: MARKET, outcome: 'up', side: 'buy', shares: -1, price: 0.5 }, false],
    ['place_order with shares as a string', 'place_order',
      { market: MARKET, outcome: 'up', side: 'buy', shares: '5', price: 0.5 }, false],
    ['place_order with required shares null', 'place_order',
      { market: MARKET, outcome: 'up', side: 'buy', shares: null, price: 0.5 }, false],
    ['list_markets with limit null', 'list_markets', { limit: null }, true],
    ['list_markets without arguments', 'list_markets', {}, true],
    ['list_markets with the largest u32 limit', 'list_markets', { limit: 4294967295 }, true],
    ['list_markets with a limit above u32', 'list_markets', { limit: 4294967296 }, false],
    ['list_markets with a negative limit', 'list_markets', { limit: -3 }, false],
    ['list_trades with a u64 time above u32', 'list_trades', { from: 2 ** 40 }, true],
    ['get_market with market null', 'get_market', { market: null }, false],
    ['get_market with an empty market text', 'get_market', { market: '' }, true],
    ['get_order_book with outcome null', 'get_order_book', { market: MARKET, outcome: null }, true],
    ['cancel_orders with an empty id list', 'cancel_orders', { order_ids: [] }, true],
    ['cancel_orders with a non-string id', 'cancel_orders', { order_ids: ['0xab', 7] }, false],
    ['cancel_orders with ids as one string', 'cancel_orders', { order_ids: '0xab' }, false],
    ['set_auto_redeem with false', 'set_auto_redeem', { enabled: false }, true],
    ['set_auto_redeem with 1', 'set_auto_redeem', { enabled: 1 }, false],
    ['set_auto_redeem with the string true', 'set_auto_redeem', { enabled: 'true' }, false],
    ['get_order_history with events null', 'get_order_history', { events: null }, true],
    ['close_position with a negative min_price', 'close_position', { market: MARKET, min_price: -2 }, true],
  ];
  for (const [label, name, args, valid] of cases) {
    test(label, async () => { await assertAgree(name, args, valid); });
  }

  // Derived from the schemas themselves: for every field of every tool, null is accepted exactly
  // when the field is optional, a value of the field's type is accepted, values of other types
  // are refused, and leaving out a required field is refused.
  test('every field: schema and decoding agree on null, right and wrong types, absence', async () => {
    let checked = 0;
    for (const [name, t] of tools) {
      const props = t.inputSchema.properties;
      const required = t.inputSchema.required ?? [];
      const minimal = Object.fromEntries(required.map((f) => [f, GOOD[baseType(props[f])]]));
      await assertAgree(name, minimal, true);
      for (const [field, fieldSchema] of Object.entries(props)) {
        const type = baseType(fieldSchema);
        const optional = Array.isArray(fieldSchema.type) && fieldSchema.type.includes('null');
        assert.equal(optional, !required.includes(field), `${name}.${field}: null allowed iff optional`);
        await assertAgree(name, { ...minimal, [field]: GOOD[type] }, true);
        await assertAgree(name, { ...minimal, [field]: null }, optional);
        for (const wrong of WRONG[type]) await assertAgree(name, { ...minimal, [field]: wrong }, false);
        if (!optional) {
          const { [field]: _, ...without } = minimal;
          await assertAgree(name, without, false);
        }
        checked++;
      }
    }
    assert.ok(checked >= 40, `only ${checked} fields checked`);
  });
});
