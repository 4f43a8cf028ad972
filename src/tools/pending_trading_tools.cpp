// Handlers whose tools are not part of this build yet.
#include "mcp/mcp_server.hpp"
#include "tools/handlers.hpp"
#include "tools/order_execution.hpp"

namespace zolva::tools {

ToolAnswer place_order(const McpServer&, PlaceOrderParams) { co_return fail(not_available_message); }

ToolAnswer cancel_orders(const McpServer&, CancelParams) { co_return fail(not_available_message); }

ToolAnswer execute_order(const McpServer&, OrderRequest) { co_return fail(not_available_message); }

}  // namespace zolva::tools
