-- wrk: POSTs one tools/call of get_order_book per request to the hosted MCP endpoint.
-- The market comes from the environment (BENCH_MARKET).
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json, text/event-stream"
wrk.body = '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_order_book",'
  .. '"arguments":{"market":"' .. os.getenv("BENCH_MARKET") .. '","outcome":"up"}}}'
