// The catalogue of the eighteen tools: names, titles, descriptions, hints, input schemas and the
// call adapters, handed to the MCP layer as a router.
#pragma once

#include <string_view>

#include "common/result.hpp"
#include "mcp/tool_router.hpp"

namespace zolva {

// The eighteen tools in catalogue order.
[[nodiscard]] Result<ToolRouter> build_tool_router();

// Removed in hosted mode, in this order.
inline constexpr std::string_view HOSTED_REMOVED_TOOLS[] = {
    "get_wallet",    "get_open_orders", "get_order_history", "place_order", "close_position",
    "cancel_orders", "approve_trading", "set_auto_redeem",   "redeem"};

}  // namespace zolva
