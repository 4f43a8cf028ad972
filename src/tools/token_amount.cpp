/*
 * Writes raw chain integers as decimal text with a fixed fraction: 1500000 token units become
 * 1.500000.
 */
#include "tools/token_amount.hpp"

namespace zolva::tools {

std::string format_token_amount(const Uint256& amount) { return fixed_decimal_text(amount, token_decimals); }

std::string format_eth_amount(const Uint256& wei) { return fixed_decimal_text(wei, eth_decimals); }

}  // namespace zolva::tools
