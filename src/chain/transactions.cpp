/*
 * Takes a wallet transaction from send to receipt, and reads a market's two outcome-token
 * balances. Both coroutines stop at the first failure and put their own words in front of the
 * provider's error, so the text tells how far the work got.
 */
#include "chain/transactions.hpp"

#include <fmt/format.h>

#include "chain/contract_reads.hpp"
#include "eth/outcome_token_id.hpp"

namespace zolva {

// The call carries the chain context's provider, which does all the work.
boost::asio::awaitable<Result<std::string>> send_and_confirm(const ChainContext&, std::string_view label,
                                                             ContractCall call) {
  auto hash = co_await call.provider->send_transaction(call.to, call.calldata);
  // Must come before the plain failure test: a hash here means the transaction may still be mined,
  // so the caller has to be given it instead of a flat "failed".
  if (!hash && hash.error().maybe_sent) {
    co_return fail(fmt::format("{}: transaction {} may have been sent: {}", label, to_0x_hex(*hash.error().maybe_sent),
                               hash.error().message));
  }
  if (!hash) co_return fail(fmt::format("{} failed: {}", label, hash.error().message));
  std::string hash_text = to_0x_hex(*hash);
  auto receipt = co_await call.provider->wait_for_receipt(*hash);
  if (!receipt) co_return fail(fmt::format("{}: transaction {} sent but not confirmed: {}", label, hash_text, receipt.error()));
  if (*receipt == ReceiptStatus::reverted) co_return fail(fmt::format("{}: transaction {} reverted", label, hash_text));
  co_return hash_text;
}

boost::asio::awaitable<Result<BalancePair>> token_balances(const ChainContext& chain, const Bytes32& market_id) {
  BalancePair balances{};
  for (std::uint8_t outcome = 0; outcome < 2; ++outcome) {
    const Bytes32 token_id = outcome_token_id(market_id, outcome);
    ContractCall call = token_balance_of_call(chain.provider, MARKET_CONTRACT, chain.wallet_address, token_id);
    auto balance = co_await read_token_balance(std::move(call));
    if (!balance) co_return fail(fmt::format("reading token balance failed: {}", balance.error()));
    // The outcome number feeds the token id and is also the array index, which keeps up at 0 and
    // down at 1.
    balances[outcome] = *balance;
  }
  co_return balances;
}

}  // namespace zolva
