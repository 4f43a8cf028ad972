// Reads: one eth_call at "latest" each, with its answer decoded. The error texts are the
// provider's, or the decoding's; callers put them into "{} failed: {}" with their own label.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <span>
#include <string_view>

#include "chain/contract_calls.hpp"
#include "common/result.hpp"

namespace zolva {

struct MarketInfo {
  Address record_address{};  // all zero: the contract holds no record of the market
  std::uint8_t result = 0;   // 0 up won, 1 down won, 2 void, 255 not resolved yet
};

// Decoding of an answer. Empty: "contract call to `{function}` returned no data ("0x"); the
// called address might not be a contract". Too short: "answer of `{function}` is too short: {}
// bytes, {} needed".
// A word result is the first 32 bytes; bytes after what is decoded are ignored.
[[nodiscard]] Result<Uint256> decode_uint256_answer(std::span<const std::uint8_t> answer, std::string_view function);
// True when any byte of the first word is non-zero.
[[nodiscard]] Result<bool> decode_bool_answer(std::span<const std::uint8_t> answer, std::string_view function);
// Address from bytes 12..31, result from byte 63; needs 64 bytes.
[[nodiscard]] Result<MarketInfo> decode_market_answer(std::span<const std::uint8_t> answer);

[[nodiscard]] boost::asio::awaitable<Result<Uint256>> read_token_balance(ContractCall call);
[[nodiscard]] boost::asio::awaitable<Result<bool>> read_is_approved_for_all(ContractCall call);
[[nodiscard]] boost::asio::awaitable<Result<Uint256>> read_allowance(ContractCall call);
[[nodiscard]] boost::asio::awaitable<Result<Uint256>> read_usdc_balance(ContractCall call);
[[nodiscard]] boost::asio::awaitable<Result<MarketInfo>> read_market(ContractCall call);
// eth_getBalance of the wallet at "latest", in wei.
[[nodiscard]] boost::asio::awaitable<Result<Uint256>> read_eth_balance(const JsonRpcProvider& provider,
                                                                       const Address& wallet_address);

}  // namespace zolva
