// get_open_orders: the configured wallet's resting orders, passed through from the order service.
#include <utility>

#include "clob/signed_requests.hpp"
#include "json/json.hpp"
#include "mcp/mcp_server.hpp"
#include "tools/handlers.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

ToolAnswer get_open_orders(const McpServer& server) {
  // Reading only: works in read-only mode too.
  if (!server.config.signer) co_return fail(no_wallet_message(server));
  Result<Json> answer = co_await open_orders(server.clob, *server.config.signer);
  if (!answer) co_return fail(std::move(answer.error()));
  co_return answer_json(*answer);
}

}  // namespace zolva::tools
