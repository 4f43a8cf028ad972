// The arithmetic of close_position: whole tokens of a balance, the default floor price below
// the best bid, and a floor price moved onto the price grid.
#pragma once

#include <cstdint>
#include <optional>

#include "eth/uint256.hpp"
#include "json/json.hpp"

namespace zolva::tools {

inline constexpr double close_bid_distance = 0.02;

// The balance in whole tokens, the remainder dropped; 2^64 - 1 when it does not fit.
[[nodiscard]] std::uint64_t whole_tokens(const Uint256& balance);
// floor((bid - 0.02) / 0.0025) * 0.0025 in doubles, in that order, and at least 0.0025 (also
// for NaN). So 0.6 gives 0.5775: the quotient comes out just below 232.
[[nodiscard]] double default_floor_price(double best_bid);
// The nearest multiple of 0.0025, halfway cases away from zero.
[[nodiscard]] double snap_to_price_grid(double price);
// The "best_bid" of a prices answer: a decimal text or a JSON number; absent otherwise.
[[nodiscard]] std::optional<double> best_bid_of(const Json& prices);

}  // namespace zolva::tools
