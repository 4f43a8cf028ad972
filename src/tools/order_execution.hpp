// One order from the checks to the rendered answer, shared by place_order and close_position.
#pragma once

#include "clob/order_request.hpp"
#include "tools/handlers.hpp"

namespace zolva::tools {

// Checks size and value, opens a session for this one order, runs the round trip, always closes
// the session, and renders the result with "outcome", "shares", "price" and "usdc" added.
// Error texts are returned unchanged from the step that failed.
ToolAnswer execute_order(const McpServer& server, OrderRequest order);

}  // namespace zolva::tools
