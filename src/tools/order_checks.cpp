/*
 * Turns the arguments of an order into an OrderRequest, checks its size, and describes it in the
 * answer. order_request_from fills the request that the size check and the answer both work from,
 * so they see the price in ticks and not the caller's number. The current time is passed in, which
 * keeps expirations a function of the arguments.
 */
#include "tools/order_checks.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>

#include "clob/order_message.hpp"
#include "common/text.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {
namespace {

Result<Side> parse_side(std::string_view text) {
  // Case and surrounding white space do not matter, so " Buy " is a buy. The error text shows the
  // word in this reduced form.
  const std::string word = ascii_lower(trim_white_space(text));
  if (word == "buy") return Side::buy;
  if (word == "sell") return Side::sell;
  return fail(fmt::format("unknown side {}: use buy or sell", word));
}

Result<TimeInForce> parse_time_in_force(const std::optional<std::string>& text) {
  // An absent text means gtc.
  const std::string word = text ? ascii_lower(*text) : std::string("gtc");
  if (word == "gtc") return TimeInForce::gtc;
  if (word == "gtd") return TimeInForce::gtd;
  if (word == "fak" || word == "ioc") return TimeInForce::fak;
  if (word == "fok") return TimeInForce::fok;
  return fail(fmt::format("unknown time_in_force {}: use gtc, gtd, fak or fok", word));
}

Result<std::uint64_t> expiration_of(TimeInForce time_in_force, const std::optional<std::uint64_t>& expires_in,
                                    std::uint64_t now_secs) {
  // Only gtd looks at expires_in; the other kinds ignore a value given with them.
  switch (time_in_force) {
    case TimeInForce::gtc:
      return 0;
    case TimeInForce::gtd:
      if (!expires_in) return fail("gtd orders need expires_in_seconds");
      // Compares with the room left above now_secs, since the unsigned sum itself would wrap to a
      // small number. With now_secs at 100 the largest accepted value is 2^64 - 101.
      if (*expires_in > std::numeric_limits<std::uint64_t>::max() - now_secs) {
        return fail(fmt::format("expires_in_seconds {} is too large", *expires_in));
      }
      return now_secs + *expires_in;
    case TimeInForce::fak:
    case TimeInForce::fok:
      return now_secs + immediate_order_lifetime_secs;
  }
  return 0;
}

}  // namespace

Result<OrderRequest> order_request_from(const PlaceOrderParams& params, std::uint64_t now_secs) {
  OrderRequest order;
  // The share count is copied unchecked; check_order_size is what rejects zero and too many.
  order.shares = params.shares;

  Result<Side> side = parse_side(params.side);
  if (!side) return fail(std::move(side.error()));
  order.side = *side;

  Result<TimeInForce> time_in_force = parse_time_in_force(params.time_in_force);
  if (!time_in_force) return fail(std::move(time_in_force.error()));
  order.time_in_force = *time_in_force;

  // Needs the time in force parsed above. The first step that fails decides the error the caller
  // sees.
  Result<std::uint64_t> expiration = expiration_of(order.time_in_force, params.expires_in_seconds, now_secs);
  if (!expiration) return fail(std::move(expiration.error()));
  order.expiration = *expiration;

  Result<Bytes32> market = parse_market_id(params.market);
  if (!market) return fail(std::move(market.error()));
  order.market_id = *market;

  Result<Outcome> outcome = parse_outcome(params.outcome);
  if (!outcome) return fail(std::move(outcome.error()));
  order.outcome = *outcome;

  Result<std::uint64_t> ticks = price_to_ticks(params.price);
  if (!ticks) return fail(std::move(ticks.error()));
  order.price_ticks = *ticks;
  return order;
}

double order_value_usdc(const OrderRequest& order) {
  // The product is formed in 128 bits because check_order_size asks for the value before it caps
  // the shares, so a huge count must not wrap into a small value.
  const unsigned __int128 millionths =
      static_cast<unsigned __int128>(order.shares) * order.price_ticks * TICK_UNITS;
  return static_cast<double>(millionths) / static_cast<double>(TOKEN_UNITS);
}

Result<void> check_order_size(const OrderRequest& order, double max_order_usd) {
  // A limit that is not a number allows nothing, as a limit of zero does: a comparison with NaN
  // is false, which would let every buy through.
  const double limit = std::isnan(max_order_usd) ? 0.0 : max_order_usd;
  if (order.shares == 0) return fail("shares must be at least 1");
  const double value = order_value_usdc(order);
  if (value < 1.0) {
    return fail(fmt::format("order is worth {} USDC, the minimum is 1 USDC", plain_decimal_form(value)));
  }
  // The limit binds buys only, and a buy worth exactly the limit passes. With a limit of 0 every
  // buy that gets this far is refused, being worth at least 1 USDC.
  if (order.side == Side::buy && value > limit) {
    return fail(fmt::format("order is worth {} USDC, above the limit of {} USDC (ZOLVA_MAX_ORDER_USD)",
                            plain_decimal_form(value), plain_decimal_form(limit)));
  }
  if (order.shares > MAX_ORDER_SHARES) {
    return fail(fmt::format("shares must be at most {}", MAX_ORDER_SHARES));
  }
  return {};
}

Json order_answer(Json round_trip_result, const OrderRequest& order) {
  // Members of these names already in the result are replaced.
  round_trip_result["outcome"] = outcome_name(order.outcome);
  round_trip_result["shares"] = order.shares;
  // Recomputed from the ticks, so it is the price of the order itself: 231 ticks show as about
  // 0.5775.
  round_trip_result["price"] = static_cast<double>(order.price_ticks) * price_tick_usdc;
  round_trip_result["usdc"] = order_value_usdc(order);
  return round_trip_result;
}

}  // namespace zolva::tools
