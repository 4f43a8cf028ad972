// Handlers whose tools are not part of this build yet.
#include "mcp/mcp_server.hpp"
#include "tools/handlers.hpp"

namespace zolva::tools {

ToolAnswer get_wallet(const McpServer&) { co_return fail(not_available_message); }

ToolAnswer close_position(const McpServer&, ClosePositionParams) { co_return fail(not_available_message); }

ToolAnswer approve_trading(const McpServer&) { co_return fail(not_available_message); }

ToolAnswer set_auto_redeem(const McpServer&, AutoRedeemParams) { co_return fail(not_available_message); }

ToolAnswer redeem(const McpServer&, MarketParams) { co_return fail(not_available_message); }

}  // namespace zolva::tools
