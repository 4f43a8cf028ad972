// Handlers whose tools are not part of this build yet.
#include "main/mcp_server.hpp"
#include "tools/handlers.hpp"

namespace zolva::tools {

ToolAnswer get_open_orders(const McpServer&) { co_return fail(not_available_message); }

ToolAnswer get_order_history(const McpServer&, OrderHistoryParams) { co_return fail(not_available_message); }

}  // namespace zolva::tools
