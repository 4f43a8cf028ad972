// The pure steps of placing an order: reading place_order's arguments into an order, and the
// size and value checks that every order passes before a session is opened.
#pragma once

#include <cstdint>

#include "clob/order_request.hpp"
#include "common/result.hpp"
#include "json/json.hpp"
#include "tools/params.hpp"

namespace zolva::tools {

// Side, time in force, expiration (from `now_secs`), market, outcome and price, in this order;
// the first failure is the error text.
[[nodiscard]] Result<OrderRequest> order_request_from(const PlaceOrderParams& params, std::uint64_t now_secs);

// shares x price_ticks x 2,500 as an exact integer, converted to a double and divided by a million.
[[nodiscard]] double order_value_usdc(const OrderRequest& order);

// Zero shares, a value below 1 USDC, a buy above `max_order_usd` (a limit that is not a number
// counts as zero; infinity is no limit), and more shares than one order can carry, in this order.
[[nodiscard]] Result<void> check_order_size(const OrderRequest& order, double max_order_usd);

// The round trip's result with "outcome", "shares", "price" and "usdc" added.
[[nodiscard]] Json order_answer(Json round_trip_result, const OrderRequest& order);

}  // namespace zolva::tools
