// get_order_history: the configured wallet's orders, filtered and paged, from the signed
// history endpoint.
#include <utility>

#include "clob/signed_requests.hpp"
#include "json/json.hpp"
#include "mcp/mcp_server.hpp"
#include "tools/handlers.hpp"
#include "tools/order_history_query.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

ToolAnswer get_order_history(const McpServer& server, OrderHistoryParams params) {
  // Reading only: no read-only test, but the wallet signs the request.
  if (!server.config.signer) co_return fail(no_wallet_message(server));
  Result<std::string> query = order_history_query(params);
  if (!query) co_return fail(std::move(query.error()));
  Result<Json> answer = co_await order_history(server.clob, *server.config.signer, std::move(*query));
  if (!answer) co_return fail(std::move(answer.error()));
  co_return answer_json(*answer);
}

}  // namespace zolva::tools
