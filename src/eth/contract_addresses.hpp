// The four contracts of the deployment that the build serves: constants of the build, not
// settings.
#pragma once

#include <optional>
#include <string_view>

#include "common/build_settings.hpp"
#include "common/hex.hpp"

namespace zolva {

namespace detail {

// "0x" and 40 hex digits, at compile time (the build's contract settings).
constexpr std::optional<Address> parse_address_setting(std::string_view text) {
  if (!text.starts_with("0x") && !text.starts_with("0X")) return std::nullopt;
  return parse_address_bytes(text);
}

}  // namespace detail

static_assert(detail::parse_address_setting(build::exchange_contract).has_value(),
              "ZOLVA_EXCHANGE_CONTRACT must be 0x followed by 40 hexadecimal digits");
static_assert(detail::parse_address_setting(build::usdc_contract).has_value(),
              "ZOLVA_USDC_CONTRACT must be 0x followed by 40 hexadecimal digits");
static_assert(detail::parse_address_setting(build::market_contract).has_value(),
              "ZOLVA_MARKET_CONTRACT must be 0x followed by 40 hexadecimal digits");
static_assert(detail::parse_address_setting(build::auto_redeemer_contract).has_value(),
              "ZOLVA_AUTO_REDEEMER_CONTRACT must be 0x followed by 40 hexadecimal digits");

// The exchange's settlement contract: USDC spender, ERC-1155 operator of the wallet's outcome
// tokens once trading is approved, and verifying contract of the exchange's signatures.
inline constexpr Address EXCHANGE_CONTRACT = *detail::parse_address_setting(build::exchange_contract);
// The test USDC token (ERC-20, 6 decimals).
inline constexpr Address USDC_CONTRACT = *detail::parse_address_setting(build::usdc_contract);
// ERC-1155 outcome tokens, the market registry and the redemption, in one contract.
inline constexpr Address MARKET_CONTRACT = *detail::parse_address_setting(build::market_contract);
// The automatic-redemption operator.
inline constexpr Address AUTO_REDEEMER = *detail::parse_address_setting(build::auto_redeemer_contract);

}  // namespace zolva
