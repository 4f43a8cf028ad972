/*
 * Supplies the numbers for selling a position: how many whole tokens to sell, and a floor price
 * taken from the best bid and aligned to the price grid.
 */
#include "tools/close_price.hpp"

#include <cmath>
#include <limits>

#include "clob/order_request.hpp"
#include "common/decimal_number.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

std::uint64_t whole_tokens(const Uint256& balance) {
  const Uint256 tokens = balance / TOKEN_UNITS;
  if (tokens > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(tokens);
}

double default_floor_price(double best_bid) {
  const double below = best_bid + (-close_bid_distance);
  const double steps = below / price_tick_usdc;
  const double price = std::floor(steps) * price_tick_usdc;
  // Written as a negated comparison so that NaN takes this branch too. A bid of 0.02 leaves 0
  // after the subtraction and is raised to 0.0025.
  if (!(price >= price_tick_usdc)) return price_tick_usdc;
  return price;
}

// For example 0.334 is 133.6 steps, rounded to 134, which gives 0.335.
double snap_to_price_grid(double price) { return std::round(price / price_tick_usdc) * price_tick_usdc; }

std::optional<double> best_bid_of(const Json& prices) {
  if (!prices.is_object()) return std::nullopt;
  const auto bid = prices.find("best_bid");
  if (bid == prices.end()) return std::nullopt;
  if (bid->is_string()) return parse_decimal_number(bid->get_ref<const std::string&>());
  if (bid->is_number()) return bid->get<double>();
  return std::nullopt;
}

}  // namespace zolva::tools
