// The wallet's standing on the chain: get_wallet, approve_trading and set_auto_redeem. Every
// read and transaction waits for the one before.
#include <fmt/format.h>

#include <limits>
#include <string>

#include "chain/contract_reads.hpp"
#include "chain/transactions.hpp"
#include "json/json.hpp"
#include "mcp/mcp_server.hpp"
#include "tools/handlers.hpp"
#include "tools/token_amount.hpp"
#include "tools/tool_args.hpp"
#include "tools/wallet_checks.hpp"

namespace zolva::tools {

namespace {

// get_wallet shows an allowance above this as "unlimited"; approve_trading counts one of at
// least this as approved. The same number, compared differently.
const Uint256 UNLIMITED_ALLOWANCE_FLOOR = std::numeric_limits<std::uint64_t>::max();
// approve_trading grants 2^256 - 1, far above this floor of 2^64 - 1, so an allowance that shrinks
// as it is spent still counts as approved for a very long time.
const Uint256 APPROVED_ALLOWANCE_FLOOR = std::numeric_limits<std::uint64_t>::max();

// Names the read that failed, since several reads in one handler could yield the same underlying
// error.
std::string read_failure(std::string_view label, const std::string& error) {
  return fmt::format("{} failed: {}", label, error);
}

}  // namespace

// Makes five reads in turn and sends nothing, so it needs no read-only test. The first failed read
// ends the call; an answer therefore never mixes real values with gaps.
ToolAnswer get_wallet(const McpServer& server) {
  const auto connected = connected_wallet(server);
  if (!connected) co_return fail(connected.error());
  // The first star opens the Result and the second follows the pointer to the server's own
  // context, which is not copied.
  const ChainContext& chain = **connected;
  const Address& wallet = chain.wallet_address;

  auto eth = co_await read_eth_balance(*chain.provider, wallet);
  if (!eth) co_return fail(read_failure("reading ETH balance", eth.error()));
  auto usdc = co_await read_usdc_balance(usdc_balance_of_call(chain.provider, USDC_CONTRACT, wallet));
  if (!usdc) co_return fail(read_failure("reading USDC balance", usdc.error()));
  auto allowance = co_await read_allowance(allowance_call(chain.provider, USDC_CONTRACT, wallet, EXCHANGE_CONTRACT));
  if (!allowance) co_return fail(read_failure("reading USDC allowance", allowance.error()));
  // This approval lets the exchange move the wallet's outcome tokens, which selling needs, while
  // the USDC allowance above covers buying.
  auto can_sell = co_await read_is_approved_for_all(
      is_approved_for_all_call(chain.provider, MARKET_CONTRACT, wallet, EXCHANGE_CONTRACT));
  if (!can_sell) co_return fail(read_failure("reading token approval", can_sell.error()));
  // The same query with a different operator: auto-redeem counts as on exactly when AUTO_REDEEMER
  // is approved on the market contract.
  auto auto_redeem =
      co_await read_is_approved_for_all(is_approved_for_all_call(chain.provider, MARKET_CONTRACT, wallet, AUTO_REDEEMER));
  if (!auto_redeem) co_return fail(read_failure("reading auto-redeem approval", auto_redeem.error()));

  Json answer = Json::object();
  answer["address"] = to_checksum_address(wallet);
  answer["auto_redeem"] = *auto_redeem;
  answer["can_sell_tokens"] = *can_sell;
  answer["eth"] = format_eth_amount(*eth);
  // Any non-zero allowance is enough here, whereas approve_trading wants the full floor. With
  // 5000000 allowed and tokens approved this is true and the allowance shows as 5.000000, yet
  // approve_trading would still send a new approval.
  answer["ready_to_trade"] = *allowance != 0 && *can_sell;
  answer["usdc"] = format_token_amount(*usdc);
  answer["usdc_allowance_to_exchange"] =
      *allowance > UNLIMITED_ALLOWANCE_FLOOR ? std::string("unlimited") : format_token_amount(*allowance);
  co_return answer_json(answer);
}

// Each step reads the chain before it sends, so a call that stopped half-way can be repeated: a
// step that has taken effect is found in place and skipped.
ToolAnswer approve_trading(const McpServer& server) {
  if (server.config.read_only) co_return fail(read_only_message());
  const auto connected = connected_wallet(server);
  if (!connected) co_return fail(connected.error());
  const ChainContext& chain = **connected;
  const Address& wallet = chain.wallet_address;

  Json answer = Json::object();
  auto allowance = co_await read_allowance(allowance_call(chain.provider, USDC_CONTRACT, wallet, EXCHANGE_CONTRACT));
  if (!allowance) co_return fail(read_failure("reading USDC allowance", allowance.error()));
  if (*allowance < APPROVED_ALLOWANCE_FLOOR) {
    ContractCall approve = approve_call(chain.provider, USDC_CONTRACT, EXCHANGE_CONTRACT, uint256_max());
    auto hash = co_await send_and_confirm(chain, "USDC approve", std::move(approve));
    if (!hash) co_return fail(std::move(hash.error()));
    // The key exists only if this transaction was sent, which the empty test at the end relies on.
    answer["usdc_approve_tx"] = std::move(*hash);
  }
  auto approved = co_await read_is_approved_for_all(
      is_approved_for_all_call(chain.provider, MARKET_CONTRACT, wallet, EXCHANGE_CONTRACT));
  if (!approved) co_return fail(read_failure("reading token approval", approved.error()));
  // Unlike the allowance this is a plain yes or no, so there is no amount to compare.
  if (!*approved) {
    ContractCall approval = set_approval_for_all_call(chain.provider, MARKET_CONTRACT, EXCHANGE_CONTRACT, true);
    auto hash = co_await send_and_confirm(chain, "token approval", std::move(approval));
    if (!hash) co_return fail(std::move(hash.error()));
    answer["token_approve_tx"] = std::move(*hash);
  }
  // No transaction key was added, so both approvals were already in place.
  if (answer.empty()) answer["status"] = "already approved";
  co_return answer_json(answer);
}

ToolAnswer set_auto_redeem(const McpServer& server, AutoRedeemParams params) {
  if (server.config.read_only) co_return fail(read_only_message());
  const auto connected = connected_wallet(server);
  if (!connected) co_return fail(connected.error());
  const ChainContext& chain = **connected;

  // The current setting comes from the chain and not from memory, so a change made outside this
  // server is noticed.
  auto current = co_await read_is_approved_for_all(
      is_approved_for_all_call(chain.provider, MARKET_CONTRACT, chain.wallet_address, AUTO_REDEEMER));
  if (!current) co_return fail(read_failure("reading auto-redeem approval", current.error()));
  Json answer = Json::object();
  // Set before the comparison because both branches report the requested state.
  answer["auto_redeem"] = params.enabled;
  // Nothing is sent when the setting already matches, which saves the gas of a transaction without
  // effect.
  if (*current == params.enabled) {
    answer["status"] = "already set";
  } else {
    // Passing enabled through covers both directions: true approves the redeemer as operator and
    // false withdraws that approval.
    ContractCall approval = set_approval_for_all_call(chain.provider, MARKET_CONTRACT, AUTO_REDEEMER, params.enabled);
    auto hash = co_await send_and_confirm(chain, "auto-redeem approval", std::move(approval));
    if (!hash) co_return fail(std::move(hash.error()));
    answer["tx"] = std::move(*hash);
  }
  co_return answer_json(answer);
}

}  // namespace zolva::tools
