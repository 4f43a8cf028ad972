// cancel_orders: cancels named orders, or every open order of the wallet (of one market), over
// one session for all batches.
#include <algorithm>
#include <utility>

#include "clob/exchange_session.hpp"
#include "clob/message_fields.hpp"
#include "clob/signed_requests.hpp"
#include "mcp/mcp_server.hpp"
#include "tools/cancel_selection.hpp"
#include "tools/handlers.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {
namespace {

// The open orders of the wallet that the filter selects, in the order listed.
boost::asio::awaitable<Result<std::vector<Bytes32>>> open_order_ids(const McpServer& server,
                                                                    const std::optional<Bytes32>& market) {
  Result<Json> open = co_await open_orders(server.clob, *server.config.signer);
  if (!open) co_return fail(std::move(open.error()));
  std::vector<Bytes32> ids;
  if (open->is_array()) {
    for (const Json& record : *open) {
      if (std::optional<Bytes32> id = select_cancel_id(market, record)) ids.push_back(*id);
    }
  }
  co_return ids;
}

// Every answer, rendered as one array. An answer of type "error" makes the text an error; a
// failure that stopped the series leads the text, followed by the answers of the batches before
// it, so that the cancels that went through are known.
Result<std::string> cancel_answer(CancelOutcome outcome) {
  const bool refused = std::any_of(outcome.answers.begin(), outcome.answers.end(),
                                   [](const Json& answer) { return string_member_is(answer, "type", "error"); });
  Json answers(std::move(outcome.answers));
  if (outcome.failure) {
    return fail(failure_after(std::move(*outcome.failure), "the batches before it were answered", answers));
  }
  Result<std::string> text = answer_json(answers);
  if (refused && text) return fail(std::move(*text));
  return text;
}

}  // namespace

ToolAnswer cancel_orders(const McpServer& server, CancelParams params) {
  if (server.config.read_only) co_return fail(read_only_message());
  if (!server.config.signer) co_return fail(no_wallet_message(server));

  Result<std::vector<Bytes32>> ids;
  if (params.order_ids && !params.order_ids->empty()) {
    ids = parse_order_ids(*params.order_ids);  // a market given with ids is not looked at
  } else {
    Result<std::optional<Bytes32>> market = parse_optional_market(params.market);
    if (!market) co_return fail(std::move(market.error()));
    ids = co_await open_order_ids(server, *market);
  }
  if (!ids) co_return fail(std::move(ids.error()));
  if (ids->empty()) co_return std::string("no open orders to cancel");

  Result<ExchangeSession> session = co_await ExchangeSession::connect(server.clob, *server.config.signer);
  if (!session) co_return fail(std::move(session.error()));
  CancelOutcome outcome = co_await session->cancel(*ids);
  session->close();
  co_return cancel_answer(std::move(outcome));
}

}  // namespace zolva::tools
