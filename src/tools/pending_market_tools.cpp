// Handlers whose tools are not part of this build yet.
#include "main/mcp_server.hpp"
#include "tools/handlers.hpp"

namespace zolva::tools {

// The handlers here are coroutines through their co_return, so the refusal arrives as an ordinary
// ToolAnswer. The parameters are unnamed because nothing reads them: no filter or limit is
// checked, and the answer is the same whatever values were decoded.
ToolAnswer list_markets(const McpServer&, ListMarketsParams) { co_return fail(not_available_message); }

ToolAnswer get_market(const McpServer&, MarketParams) { co_return fail(not_available_message); }

ToolAnswer get_order_book(const McpServer&, OrderBookParams) { co_return fail(not_available_message); }

ToolAnswer list_trades(const McpServer&, TradesParams) { co_return fail(not_available_message); }

ToolAnswer get_positions(const McpServer&, PositionsParams) { co_return fail(not_available_message); }

ToolAnswer get_trader_stats(const McpServer&, TraderParams) { co_return fail(not_available_message); }

ToolAnswer get_pnl_history(const McpServer&, PnlParams) { co_return fail(not_available_message); }

ToolAnswer top_traders(const McpServer&, TopTradersParams) { co_return fail(not_available_message); }

// Takes the server alone, so there is no parameter record to decode for it.
ToolAnswer get_status(const McpServer&) { co_return fail(not_available_message); }

}  // namespace zolva::tools
