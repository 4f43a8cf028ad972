// The two chain operations that the wallet tools share: one transaction sent and confirmed,
// and the wallet's pair of outcome-token balances of a market.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <array>
#include <string>
#include <string_view>

#include "chain/chain_context.hpp"
#include "chain/contract_calls.hpp"
#include "common/result.hpp"

namespace zolva {

// Sends the call and waits for its receipt; the hash as "0x" and 64 lower-case hex digits. A
// send that failed but whose transaction the node holds is awaited like any other.
// Errors: "{label} failed: {}" (filling, signing, or a send that never left or that the node
// refused and does not hold), "{label}: transaction {hash} may have been sent: {}" (a send whose
// answer never came or could not be read and that the node does not hold, or a failed send that
// the node could not be asked about), "{label}: transaction {hash} sent but not confirmed: {}"
// (the wait: receipt requests that failed for the provider's failure window, or its bound),
// "{label}: transaction {hash} reverted".
[[nodiscard]] boost::asio::awaitable<Result<std::string>> send_and_confirm(const ChainContext& chain,
                                                                           std::string_view label, ContractCall call);

// Up first, then down, in millionths of a token; read one after the other.
// Error: "reading token balance failed: {}".
using BalancePair = std::array<Uint256, 2>;
[[nodiscard]] boost::asio::awaitable<Result<BalancePair>> token_balances(const ChainContext& chain,
                                                                         const Bytes32& market_id);

}  // namespace zolva
