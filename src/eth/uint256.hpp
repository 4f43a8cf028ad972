// 256-bit unsigned integers as the chain carries them: 32-byte big-endian words, JSON-RPC
// quantities ("0x" and hex digits without leading zeros) and fixed-decimal texts.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/hex.hpp"
#include "common/result.hpp"

namespace zolva {

// Wraps silently on overflow: guard any arithmetic that can overflow.
using Uint256 = boost::multiprecision::uint256_t;

// All 256 bits set.
[[nodiscard]] Uint256 uint256_max();

// The big-endian value of a 32-byte word, and back.
[[nodiscard]] Uint256 uint256_from_word(const Bytes32& word);
[[nodiscard]] Bytes32 uint256_word(const Uint256& value);

// A JSON-RPC quantity: "0x" then 1 to 64 hex digits of either case. Leading zeros are accepted;
// "0x" alone is not. Error: "invalid quantity {}".
[[nodiscard]] Result<Uint256> parse_quantity(std::string_view text);
// "0x" and lower-case hex digits without leading zeros ("0x0" for zero).
[[nodiscard]] std::string quantity_text(const Uint256& value);

// Decimal digits of the value.
[[nodiscard]] std::string decimal_text(const Uint256& value);
// The value divided by 10^decimals: the integer part, ".", then exactly `decimals` digits
// (zero-padded on the left). Nothing is rounded or trimmed: 2500000 with 6 decimals is "2.500000".
[[nodiscard]] std::string fixed_decimal_text(const Uint256& value, std::size_t decimals);

}  // namespace zolva
