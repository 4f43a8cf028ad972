// Amounts of the chain as the wallet tools show them.
#pragma once

#include <string>

#include "eth/uint256.hpp"

namespace zolva::tools {

inline constexpr std::size_t token_decimals = 6;
inline constexpr std::size_t eth_decimals = 18;

// A USDC or outcome-token amount in millionths: integer part, ".", exactly six digits.
[[nodiscard]] std::string format_token_amount(const Uint256& amount);
// A balance in wei: integer part, ".", exactly eighteen digits.
[[nodiscard]] std::string format_eth_amount(const Uint256& wei);

}  // namespace zolva::tools
