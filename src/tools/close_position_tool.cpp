// close_position: the wallet's whole tokens of a market sold as fill-and-kill orders at a floor
// price, one order (and one session, inside execute_order) per outcome that holds any. A sell
// that fails ends the tool; the sells made before it are reported with the failure.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "chain/transactions.hpp"
#include "clob/exchange_requests.hpp"
#include "clob/order_request.hpp"
#include "clob/outcome.hpp"
#include "common/clock.hpp"
#include "json/json.hpp"
#include "mcp/mcp_server.hpp"
#include "tools/close_price.hpp"
#include "tools/handlers.hpp"
#include "tools/order_execution.hpp"
#include "tools/tool_args.hpp"
#include "tools/wallet_checks.hpp"

namespace zolva::tools {

namespace {

// The floor price of one outcome: the caller's, or a little below the best bid.
boost::asio::awaitable<Result<double>> floor_price(const McpServer& server, const Bytes32& market_id, Outcome outcome,
                                                   std::optional<double> min_price) {
  if (min_price) co_return *min_price;
  QueryPairs query;
  query.emplace_back("asset_id", outcome_id_text(market_id, outcome));
  auto prices = co_await exchange_get(server.clob, "/v1/prices", query);
  if (!prices) co_return fail(std::move(prices.error()));
  const auto bid = best_bid_of(*prices);
  if (!bid) co_return fail(fmt::format("nobody is buying {} on this market right now", outcome_name(outcome)));
  co_return default_floor_price(*bid);
}

}  // namespace

ToolAnswer close_position(const McpServer& server, ClosePositionParams params) {
  if (server.config.read_only) co_return fail(read_only_message());
  if (!server.config.signer) co_return fail(no_wallet_message(server));
  const auto market_id = parse_market_id(params.market);
  if (!market_id) co_return fail(market_id.error());
  const auto connected = connected_wallet(server);
  if (!connected) co_return fail(connected.error());

  auto balances = co_await token_balances(**connected, *market_id);
  if (!balances) co_return fail(std::move(balances.error()));

  std::vector<Outcome> outcomes{Outcome::up, Outcome::down};
  if (params.outcome) {
    const auto outcome = parse_outcome(params.outcome);
    if (!outcome) co_return fail(outcome.error());
    outcomes = {*outcome};
  }

  Json entries = Json::array();
  // Whatever stops the loop after a sell was made, the answer still reports the sells made.
  const auto stopped = [&entries](std::string failure) {
    return fail(failure_after(std::move(failure), "the sells before it were made", entries));
  };
  for (const Outcome outcome : outcomes) {
    const std::uint64_t shares = whole_tokens((*balances)[static_cast<std::size_t>(outcome)]);
    if (shares == 0) continue;
    auto price = co_await floor_price(server, *market_id, outcome, params.min_price);
    if (!price) co_return stopped(std::move(price.error()));
    const auto ticks = price_to_ticks(snap_to_price_grid(*price));
    if (!ticks) co_return stopped(ticks.error());

    OrderRequest order;
    order.market_id = *market_id;
    order.shares = shares;
    order.price_ticks = *ticks;
    order.expiration = unix_now_secs() + immediate_order_lifetime_secs;
    order.outcome = outcome;
    order.time_in_force = TimeInForce::fak;
    order.side = Side::sell;
    auto result = co_await execute_order(server, order);
    if (!result) co_return stopped(std::move(result.error()));

    Json entry = Json::object();
    entry["min_price"] = *price;
    entry["outcome"] = outcome_name(outcome);
    entry["result"] = std::move(*result);
    entry["shares"] = shares;
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) co_return fail("the wallet holds no whole tokens on this market");
  co_return answer_json(entries);
}

}  // namespace zolva::tools
