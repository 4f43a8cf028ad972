// The data-API reading tools: get_market, list_markets, list_trades, top_traders,
// get_positions, get_trader_stats and get_pnl_history. One data-API read each.
#include "tools/market_tools.hpp"

#include <string>
#include <utility>

#include "clob/data_api.hpp"
#include "clob/outcome.hpp"
#include "mcp/mcp_server.hpp"
#include "net/form_urlencoded.hpp"
#include "tools/handlers.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

namespace {

// list_markets and list_trades share this default. The maximum of 100 below serves them and
// get_positions, which has its own default of 50.
constexpr std::uint32_t list_default_limit = 20;
constexpr std::uint32_t list_max_limit = 100;
constexpr std::uint32_t positions_default_limit = 50;
constexpr std::uint32_t top_traders_default_limit = 10;
constexpr std::uint32_t top_traders_max_limit = 50;

// An absent argument adds no parameter at all, while an empty text that is present is still sent,
// with an empty value.
void add_if_present(QueryPairs& query, const char* key, const std::optional<std::string>& value) {
  if (value) {
    query.emplace_back(key, *value);
  }
}

// For text the plain overload above wins over this template, so only numeric optionals arrive
// here, where std::to_string can convert them.
template <class Number>
void add_if_present(QueryPairs& query, const char* key, const std::optional<Number>& value) {
  if (value) {
    query.emplace_back(key, std::to_string(*value));
  }
}

// One data-API read whose answer is shown as it comes.
boost::asio::awaitable<Result<std::string>> read_and_show(const McpServer& server, std::string path,
                                                          QueryPairs query) {
  // The path and the query are taken by value, so they live in the coroutine's frame until the
  // read completes. The server is only referenced and must outlive the await.
  auto answer = co_await api_get(*server.http, server.config.api_url, path, query);
  if (!answer) {
    co_return fail(std::move(answer.error()));
  }
  co_return answer_json(*answer);
}

}  // namespace

Json with_outcome_ids(Json answer, const Bytes32& market_id) {
  if (answer.is_null()) {
    answer = Json::object();
  }
  // An array, string, number or boolean has no place for the ids. Such an answer is passed on
  // unchanged rather than refused, so that the caller still sees what the data API said.
  if (!answer.is_object()) {
    return answer;
  }
  // Both ids are computed from the market id alone; nothing in the answer is consulted for them.
  Json ids = Json::object();
  ids["up"] = outcome_id_text(market_id, Outcome::up);
  ids["down"] = outcome_id_text(market_id, Outcome::down);
  answer["outcome_ids"] = std::move(ids);
  return answer;
}

ToolAnswer get_market(const McpServer& server, MarketParams params) {
  // The market is parsed before anything is sent, so a malformed one costs no request.
  const auto market_id = parse_market_id(params.market);
  if (!market_id) {
    co_return fail(market_id.error());
  }
  // The path is built from the parsed bytes and not from the caller's text, so every accepted
  // spelling of one market leads to the same path.
  const std::string path = "/markets/" + to_0x_hex(*market_id);
  const QueryPairs no_query;
  // This read does not go through read_and_show, because the answer must gain its outcome ids
  // before it is turned into text.
  auto answer = co_await api_get(*server.http, server.config.api_url, path, no_query);
  if (!answer) {
    co_return fail(std::move(answer.error()));
  }
  co_return answer_json(with_outcome_ids(std::move(*answer), *market_id));
}

ToolAnswer list_markets(const McpServer& server, ListMarketsParams params) {
  QueryPairs query;
  // The limit is sent even when the caller gave none, so the page size does not depend on the data
  // API's own default.
  query.emplace_back("limit",
                     std::to_string(clamp_limit(params.limit, list_default_limit, list_max_limit)));
  // The filters are forwarded as given; judging their values is left to the data API.
  add_if_present(query, "state", params.state);
  add_if_present(query, "period", params.period);
  add_if_present(query, "order", params.order);
  add_if_present(query, "offset", params.offset);
  co_return co_await read_and_show(server, "/markets", std::move(query));
}

ToolAnswer list_trades(const McpServer& server, TradesParams params) {
  QueryPairs query;
  query.emplace_back("limit",
                     std::to_string(clamp_limit(params.limit, list_default_limit, list_max_limit)));
  add_if_present(query, "market", params.market);
  // Without a trader argument the trades of everyone are listed and no wallet is needed.
  if (params.trader) {
    // A trader that cannot be resolved ends the call. Dropping the filter instead would list
    // everyone's trades as if they were that trader's.
    auto trader = resolve_wallet_address(server, params.trader);
    if (!trader) {
      co_return fail(std::move(trader.error()));
    }
    query.emplace_back("trader", std::move(*trader));
  }
  add_if_present(query, "from", params.from);
  add_if_present(query, "to", params.to);
  co_return co_await read_and_show(server, "/trades", std::move(query));
}

ToolAnswer top_traders(const McpServer& server, TopTradersParams params) {
  QueryPairs query;
  // Only the sort key can be chosen, with "pnl" as the default; the direction is fixed to
  // descending, so the highest values come first.
  query.emplace_back("sort", params.sort.value_or("pnl"));
  query.emplace_back("order", "desc");
  query.emplace_back("limit", std::to_string(clamp_limit(params.limit, top_traders_default_limit,
                                                         top_traders_max_limit)));
  co_return co_await read_and_show(server, "/traders", std::move(query));
}

// The wallet-based reads resolve their address before anything is sent, so a missing wallet
// or a malformed address costs no request.

ToolAnswer get_positions(const McpServer& server, PositionsParams params) {
  // An absent trader is handed on too, unlike in list_trades, which skips the resolution and
  // leaves the filter out.
  auto trader = resolve_wallet_address(server, params.trader);
  if (!trader) {
    co_return fail(std::move(trader.error()));
  }
  QueryPairs query;
  query.emplace_back("trader", std::move(*trader));
  query.emplace_back("limit", std::to_string(clamp_limit(params.limit, positions_default_limit,
                                                         list_max_limit)));
  add_if_present(query, "market", params.market);
  add_if_present(query, "state", params.state);
  co_return co_await read_and_show(server, "/positions", std::move(query));
}

ToolAnswer get_trader_stats(const McpServer& server, TraderParams params) {
  auto address = resolve_wallet_address(server, params.address);
  if (!address) {
    co_return fail(std::move(address.error()));
  }
  // The address in the path is the whole selection, so the query stays empty.
  QueryPairs no_query;
  co_return co_await read_and_show(server, "/traders/" + *address, std::move(no_query));
}

ToolAnswer get_pnl_history(const McpServer& server, PnlParams params) {
  auto address = resolve_wallet_address(server, params.address);
  if (!address) {
    co_return fail(std::move(address.error()));
  }
  QueryPairs query;
  // The range is sent in every case: without an argument the request carries range=1w.
  query.emplace_back("range", params.range.value_or("1w"));
  co_return co_await read_and_show(server, "/traders/" + *address + "/pnl-history",
                                   std::move(query));
}

}  // namespace zolva::tools
