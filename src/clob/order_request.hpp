// The order that a trading tool hands to the exchange client.
#pragma once

#include <cstdint>
#include <string_view>

#include "clob/outcome.hpp"
#include "common/hex.hpp"

namespace zolva {

// Millionths per outcome token, and per tick of 0.0025 USDC: amounts travel in millionths.
inline constexpr std::uint64_t TOKEN_UNITS = 1'000'000;
inline constexpr std::uint64_t TICK_UNITS = 2'500;

// The bytes signed in an order.
enum class Side : std::uint8_t { buy = 0, sell = 1 };
enum class TimeInForce : std::uint8_t { gtc = 0, gtd = 1, fak = 2, fok = 3 };

// "buy" or "sell".
[[nodiscard]] constexpr std::string_view side_name(Side side) {
  return side == Side::buy ? "buy" : "sell";
}
// "gtc", "gtd", "fak" or "fok".
[[nodiscard]] constexpr std::string_view time_in_force_name(TimeInForce time_in_force) {
  switch (time_in_force) {
    case TimeInForce::gtc: return "gtc";
    case TimeInForce::gtd: return "gtd";
    case TimeInForce::fak: return "fak";
    case TimeInForce::fok: return "fok";
  }
  return "gtc";
}

struct OrderRequest {
  Bytes32 market_id{};
  std::uint64_t shares = 0;       // whole outcome tokens, at least 1
  std::uint64_t price_ticks = 0;  // 1..399 ticks of 0.0025 USDC
  std::uint64_t expiration = 0;   // Unix seconds; 0 for none
  Outcome outcome = Outcome::up;
  TimeInForce time_in_force = TimeInForce::gtc;
  Side side = Side::buy;
};

}  // namespace zolva
