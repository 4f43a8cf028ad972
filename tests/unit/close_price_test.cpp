/*
 * Checks price arithmetic on a grid of 0.0025: the default floor derived from a bid, snapping,
 * conversion to ticks, whole token counts and reading the best bid out of JSON. The tick checks
 * chain the functions, snapping a price first and converting it afterwards, so 0.5 becomes 200
 * ticks.
 */
#include "tools/close_price.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/tool_args.hpp"

namespace zolva::tools {
namespace {

TEST(ClosePrice, DefaultFloorPriceIsTwoCentsBelowTheBidRoundedDown) {
  const std::pair<double, double> cases[] = {
      {0.5, 0.48},   {0.52, 0.5},     {0.45, 0.43},   {0.1, 0.08},     {0.6, 0.5775},  {0.7, 0.6775},
      {0.03, 0.0075}, {0.0225, 0.0025}, {0.01, 0.0025}, {0.0, 0.0025}, {-1.0, 0.0025},
  };
  for (const auto& [bid, floor] : cases) EXPECT_DOUBLE_EQ(default_floor_price(bid), floor) << bid;
  // NaN compares false with every number, so a plain lower-bound test could let it through. It
  // must end at the lowest grid price, as zero and negative bids do.
  EXPECT_EQ(default_floor_price(std::numeric_limits<double>::quiet_NaN()), 0.0025);
  // 0.6 must come out below 0.58: its quotient is 231.99999999999997 before the floor.
  EXPECT_EQ(price_to_ticks(snap_to_price_grid(default_floor_price(0.6))).value(), 231u);
}

TEST(ClosePrice, MinPriceSnapsToTheNearestGridPrice) {
  // 0.00125 is exactly half a step and goes up to tick 1, while 0.99874 is 399.496 steps and goes
  // down to 399.
  const std::pair<double, std::uint64_t> on_grid[] = {{0.3333, 133}, {0.5, 200}, {0.00125, 1}, {0.99874, 399}};
  for (const auto& [price, ticks] : on_grid) {
    const auto result = price_to_ticks(snap_to_price_grid(price));
    ASSERT_TRUE(result.has_value()) << price;
    EXPECT_EQ(*result, ticks) << price;
  }
  // Snapping does not clamp. 0.001 is 0.4 of a step and snaps to 0, which price_to_ticks then
  // refuses, so the message names the snapped price and not the input.
  const std::pair<double, std::string> refused[] = {
      {1.2, "price 1.2 must be between 0.0025 and 0.9975 in steps of 0.0025"},
      {0.001, "price 0 must be between 0.0025 and 0.9975 in steps of 0.0025"},
  };
  for (const auto& [price, message] : refused) {
    const auto result = price_to_ticks(snap_to_price_grid(price));
    ASSERT_FALSE(result.has_value()) << price;
    EXPECT_EQ(result.error(), message);
  }
}

TEST(ClosePrice, WholeTokensDropTheRemainderAndSaturate) {
  EXPECT_EQ(whole_tokens(0), 0u);
  EXPECT_EQ(whole_tokens(999999), 0u);
  EXPECT_EQ(whole_tokens(2500000), 2u);
  // The largest 256-bit amount still exceeds 64 bits after the division, so the count has to stop
  // at the maximum and not wrap.
  EXPECT_EQ(whole_tokens(uint256_max()), std::numeric_limits<std::uint64_t>::max());
}

TEST(ClosePrice, BestBidFromATextOrANumber) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {R"({"best_bid":"0.45"})", 0.45}, {R"({"best_bid":0.45})", 0.45}, {R"({"best_bid":1})", 1.0},
      {R"({"best_bid":null})", std::nullopt}, {R"({})", std::nullopt}, {R"({"best_bid":"abc"})", std::nullopt},
      {R"({"best_bid":["0.4"]})", std::nullopt}, {R"(["0.4"])", std::nullopt}, {R"({"best_bid":" 0.4"})", std::nullopt},
  };
  for (const auto& [text, bid] : cases) EXPECT_EQ(best_bid_of(Json::parse(text)), bid) << text;
}

}  // namespace
}  // namespace zolva::tools
