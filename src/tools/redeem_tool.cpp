// redeem: the wallet's paying tokens of a resolved market turned into USDC, one transaction per
// paying outcome that the wallet holds, each sent after the receipt of the one before.
#include <fmt/format.h>

#include <span>
#include <string>
#include <string_view>

#include "chain/contract_reads.hpp"
#include "chain/transactions.hpp"
#include "clob/outcome.hpp"
#include "json/json.hpp"
#include "mcp/mcp_server.hpp"
#include "tools/handlers.hpp"
#include "tools/token_amount.hpp"
#include "tools/tool_args.hpp"
#include "tools/wallet_checks.hpp"

namespace zolva::tools {

namespace {

// Result byte of a market still without an outcome. redeem tests it before calling resolution_of,
// which would otherwise report it as an unknown code.
constexpr std::uint8_t unresolved_result = 255;

// Both members are views: text points at a string literal and paying at one of the constant arrays
// below, so a Resolution can be copied and kept freely.
struct Resolution {
  std::string_view text;
  std::span<const Outcome> paying;
};

// These arrays need static storage because Resolution holds spans over them; a span over a local
// array would dangle once resolution_of returned.
constexpr Outcome up_only[] = {Outcome::up};
constexpr Outcome down_only[] = {Outcome::down};
constexpr Outcome both[] = {Outcome::up, Outcome::down};

// The three results that pay; any other byte but 255 is refused rather than guessed at.
std::optional<Resolution> resolution_of(std::uint8_t result) {
  switch (result) {
    case 0: return Resolution{"up", up_only};
    case 1: return Resolution{"down", down_only};
    case 2: return Resolution{"void (each token pays 0.5 USDC)", both};
    default: return std::nullopt;
  }
}

}  // namespace

// params is taken by value so that it lives in the coroutine frame across each co_await. server is
// only a reference, and call_adapter keeps it alive by holding the shared_ptr until the handler
// ends.
ToolAnswer redeem(const McpServer& server, MarketParams params) {
  if (server.config.read_only) co_return fail(read_only_message());
  const auto connected = connected_wallet(server);
  if (!connected) co_return fail(connected.error());
  const ChainContext& chain = **connected;
  const auto market_id = parse_market_id(params.market);
  if (!market_id) co_return fail(market_id.error());

  auto market = co_await read_market(markets_call(chain.provider, MARKET_CONTRACT, *market_id));
  if (!market) co_return fail(fmt::format("reading market failed: {}", market.error()));
  // A zero record address means that no such market exists. This comes before the result tests, so
  // that the result byte of an absent record is never read as an outcome.
  if (market->record_address == Address{}) co_return fail("market not found on chain");
  if (market->result == unresolved_result) co_return fail("market is not resolved yet");
  const auto resolution = resolution_of(market->result);
  if (!resolution) {
    co_return fail(fmt::format("market has result code {}, which this server does not know how to redeem",
                               market->result));
  }

  // Balances are read once, before the first transaction, and the loop redeems exactly these
  // amounts.
  auto balances = co_await token_balances(chain, *market_id);
  if (!balances) co_return fail(std::move(balances.error()));

  Json redeemed = Json::array();
  for (const Outcome outcome : resolution->paying) {
    // The enum's number serves both as the index into the balances and as the outcome argument of
    // the contract call, so the two numberings must agree.
    const Uint256& balance = (*balances)[static_cast<std::size_t>(outcome)];
    // No transaction goes out for an outcome that is not held: a void market with 0 up and 5000000
    // down sends one, reported as 5.000000 tokens.
    if (balance == 0) continue;
    ContractCall call = redeem_outcome_call(chain.provider, MARKET_CONTRACT, *market_id,
                                            static_cast<std::uint8_t>(outcome), balance);
    auto hash = co_await send_and_confirm(chain, "redeem", std::move(call));
    if (!hash) co_return fail(std::move(hash.error()));
    Json entry = Json::object();
    entry["outcome"] = outcome_name(outcome);
    entry["tokens"] = format_token_amount(balance);
    entry["tx"] = std::move(*hash);
    redeemed.push_back(std::move(entry));
  }

  Json answer = Json::object();
  answer["result"] = resolution->text;
  // A wallet that holds only the losing side ends here, with a successful answer and not an error.
  if (redeemed.empty()) {
    answer["status"] = "nothing to redeem";
  } else {
    answer["redeemed"] = std::move(redeemed);
  }
  co_return answer_json(answer);
}

}  // namespace zolva::tools
