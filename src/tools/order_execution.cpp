/*
 * Takes one order through the checks, a session, one submission and the rendering, and leaves at
 * the first step that fails. Size and wallet are tested before connect, so an order refused there
 * opens no session.
 */
#include "tools/order_execution.hpp"

#include <utility>

#include "clob/exchange_session.hpp"
#include "mcp/mcp_server.hpp"
#include "tools/order_checks.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

ToolAnswer execute_order(const McpServer& server, OrderRequest order) {
  Result<void> size = check_order_size(order, server.config.max_order_usd);
  if (!size) co_return fail(std::move(size.error()));
  if (!server.config.signer) co_return fail(no_wallet_message(server));

  Result<ExchangeSession> session = co_await ExchangeSession::connect(server.clob, *server.config.signer);
  if (!session) co_return fail(std::move(session.error()));
  Result<Json> result = co_await session->submit_order(order);
  // Stands before the result test so that a failed submission closes the session too.
  session->close();
  if (!result) co_return fail(std::move(result.error()));
  co_return answer_json(order_answer(std::move(*result), order));
}

}  // namespace zolva::tools
