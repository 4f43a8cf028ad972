/*
 * Sends prepared calls through the provider they carry and decodes the bytes that come back. In
 * the contract reads a failed request passes its error on undecoded, while an answer goes to one
 * of the `decode_` functions, which check the length before touching a byte. Those functions need
 * no provider and work on any byte span. The ETH balance takes a shorter path, as the provider
 * already returns it as a number.
 */
#include "chain/contract_reads.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zolva {
namespace {

constexpr std::size_t word_size = 32;

// Must run before any indexing into the answer. With 64 bytes needed, an answer of 32 is refused
// as too short, while one of 96 passes.
Result<void> check_length(std::span<const std::uint8_t> answer, std::size_t needed, std::string_view function) {
  if (answer.empty()) {
    return fail(fmt::format(
        "contract call to `{}` returned no data (\"0x\"); the called address might not be a contract", function));
  }
  if (answer.size() < needed) {
    return fail(fmt::format("answer of `{}` is too short: {} bytes, {} needed", function, answer.size(), needed));
  }
  return {};
}

// Requires at least 32 bytes, which callers establish with `check_length`.
Bytes32 first_word(std::span<const std::uint8_t> answer) {
  Bytes32 word{};
  std::copy_n(answer.begin(), word_size, word.begin());
  return word;
}

// `call` lives in the coroutine frame, but `function` is only a view that is used after the
// suspension, so callers must pass text that lasts, such as a string literal.
boost::asio::awaitable<Result<Uint256>> read_uint256(ContractCall call, std::string_view function) {
  auto answer = co_await call.provider->call(call.to, call.calldata);
  if (!answer) co_return fail(std::move(answer.error()));
  co_return decode_uint256_answer(*answer, function);
}

}  // namespace

Result<Uint256> decode_uint256_answer(std::span<const std::uint8_t> answer, std::string_view function) {
  if (auto checked = check_length(answer, word_size, function); !checked) return fail(std::move(checked.error()));
  return uint256_from_word(first_word(answer));
}

Result<bool> decode_bool_answer(std::span<const std::uint8_t> answer, std::string_view function) {
  if (auto checked = check_length(answer, word_size, function); !checked) return fail(std::move(checked.error()));
  return std::any_of(answer.begin(), answer.begin() + word_size, [](std::uint8_t byte) { return byte != 0; });
}

Result<MarketInfo> decode_market_answer(std::span<const std::uint8_t> answer) {
  if (auto checked = check_length(answer, 2 * word_size, "markets"); !checked) return fail(std::move(checked.error()));
  MarketInfo info;
  // An address is right-aligned in its word: 12 bytes of padding, then its 20 bytes.
  std::copy_n(answer.begin() + 12, info.record_address.size(), info.record_address.begin());
  // The low byte of the second word, at index 2 * 32 - 1 = 63.
  info.result = answer[2 * word_size - 1];
  return info;
}

boost::asio::awaitable<Result<Uint256>> read_token_balance(ContractCall call) {
  return read_uint256(std::move(call), "balanceOf");
}

boost::asio::awaitable<Result<bool>> read_is_approved_for_all(ContractCall call) {
  auto answer = co_await call.provider->call(call.to, call.calldata);
  if (!answer) co_return fail(std::move(answer.error()));
  co_return decode_bool_answer(*answer, "isApprovedForAll");
}

boost::asio::awaitable<Result<Uint256>> read_allowance(ContractCall call) {
  return read_uint256(std::move(call), "allowance");
}

boost::asio::awaitable<Result<Uint256>> read_usdc_balance(ContractCall call) {
  return read_uint256(std::move(call), "balanceOf");
}

boost::asio::awaitable<Result<MarketInfo>> read_market(ContractCall call) {
  auto answer = co_await call.provider->call(call.to, call.calldata);
  if (!answer) co_return fail(std::move(answer.error()));
  co_return decode_market_answer(*answer);
}

// The provider is held by reference and must outlive the awaitable; the address is copied by
// `get_balance`.
boost::asio::awaitable<Result<Uint256>> read_eth_balance(const JsonRpcProvider& provider,
                                                         const Address& wallet_address) {
  return provider.get_balance(wallet_address);
}

}  // namespace zolva
