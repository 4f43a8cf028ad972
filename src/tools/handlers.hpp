// The eighteen tool handlers. Each yields its answer text or its error text; none builds MCP
// results or sees the raw arguments.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "common/result.hpp"
#include "tools/params.hpp"

namespace zolva {
struct McpServer;
}

namespace zolva::tools {

using ToolAnswer = boost::asio::awaitable<Result<std::string>>;

// Market data
ToolAnswer list_markets(const McpServer& server, ListMarketsParams params);
ToolAnswer get_market(const McpServer& server, MarketParams params);
ToolAnswer get_order_book(const McpServer& server, OrderBookParams params);
ToolAnswer list_trades(const McpServer& server, TradesParams params);
ToolAnswer get_positions(const McpServer& server, PositionsParams params);
ToolAnswer get_trader_stats(const McpServer& server, TraderParams params);
ToolAnswer get_pnl_history(const McpServer& server, PnlParams params);
ToolAnswer top_traders(const McpServer& server, TopTradersParams params);
ToolAnswer get_status(const McpServer& server);

// The configured wallet
ToolAnswer get_wallet(const McpServer& server);
ToolAnswer get_open_orders(const McpServer& server);
ToolAnswer get_order_history(const McpServer& server, OrderHistoryParams params);
ToolAnswer place_order(const McpServer& server, PlaceOrderParams params);
ToolAnswer close_position(const McpServer& server, ClosePositionParams params);
ToolAnswer cancel_orders(const McpServer& server, CancelParams params);
ToolAnswer approve_trading(const McpServer& server);
ToolAnswer set_auto_redeem(const McpServer& server, AutoRedeemParams params);
ToolAnswer redeem(const McpServer& server, MarketParams params);

// The answer of a tool whose handler is not part of this build.
inline constexpr const char* not_available_message = "not available in this build yet";

}  // namespace zolva::tools
