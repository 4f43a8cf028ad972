// How long a tool call takes to end when the order service breaks the WebSocket protocol once
// (a text frame with RSV1 set, no extension agreed) and then keeps its TCP connection open, in
// each phase of a call: the login, the order's answer, a cancel batch's answer and the gathering
// of an accepted order's events; and a frame length of 2^63 during the order's answer. For each
// binary: the time from the breaking frame to the answer, and the answer's first line.
import { answerAtOnce } from '../../tests/integration/lib/fake_order_service.mjs';
import { MARKET, onOrder, orderIdOf, startTrading } from '../../tests/integration/lib/trading_fixture.mjs';
import { binariesFromArgs } from './binaries.mjs';

const binaries = binariesFromArgs('node ws_protocol_errors.mjs <label>=<binary> ...');
const ORDER = { market: MARKET, outcome: 'up', side: 'buy', shares: 10, price: 0.1 };
const ORDER_ID = orderIdOf(0xbad);
const RSV1 = [0xc1, 0x02, 0x7b, 0x7d];
const LENGTH_2_63 = [0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3];

const CASES = [
  ['login, RSV1', ['place_order', ORDER], async () => {}, RSV1],
  ["order's answer, RSV1", ['place_order', ORDER], async (conn) => { await conn.login(); await conn.expect('submit_order'); }, RSV1],
  ["order's answer, length 2^63", ['place_order', ORDER],
    async (conn) => { await conn.login(); await conn.expect('submit_order'); }, LENGTH_2_63],
  ['cancel batch, RSV1', ['cancel_orders', { order_ids: [orderIdOf(1)] }],
    async (conn) => { await conn.login(); await conn.expect('cancel'); }, RSV1],
  ['gathering, RSV1', ['place_order', ORDER], onOrder((conn, m) => {
    conn.send({ type: 'accepted', requestId: m.requestId, orderId: ORDER_ID });
    conn.send({ type: 'placed', orderId: ORDER_ID });
  }), RSV1],
];

for (const { label, path } of binaries) {
  process.env.ZOLVA_MCP_BIN = path;
  let script = answerAtOnce;
  const t = await startTrading({ script: (conn) => script(conn) });
  try {
    for (const [what, call, reach, frame] of CASES) {
      let raw;
      script = async (conn) => {
        await reach(conn);
        raw = conn.takeOver({ onClientClose: 'ignore' });
        raw.write(frame);
      };
      const r = await t.call(...call);
      const ms = raw ? r.window.to - raw.writtenAt : NaN;
      const text = r.isError ? r.text : `gathering_ended: ${JSON.parse(r.text).gathering_ended ?? '(none)'}`;
      console.log(`${label}: ${what}: ${ms} ms: ${text.split('\n')[0].slice(0, 110)}`);
    }
  } finally {
    await t.server.close();
    await t.service.close();
  }
}
