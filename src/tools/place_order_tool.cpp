// place_order: one limit order for the configured wallet.
#include <utility>

#include "common/clock.hpp"
#include "mcp/mcp_server.hpp"
#include "tools/handlers.hpp"
#include "tools/order_checks.hpp"
#include "tools/order_execution.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

// The read-only and wallet tests come before the arguments are read, so a server that cannot trade
// says so even for a malformed order. The clock is read once, as the base for the order's
// expiration.
ToolAnswer place_order(const McpServer& server, PlaceOrderParams params) {
  if (server.config.read_only) co_return fail(read_only_message());
  if (!server.config.signer) co_return fail(no_wallet_message(server));
  Result<OrderRequest> order = order_request_from(params, unix_now_secs());
  if (!order) co_return fail(std::move(order.error()));
  co_return co_await execute_order(server, *order);
}

}  // namespace zolva::tools
