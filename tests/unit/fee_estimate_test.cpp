/*
 * Checks the fees computed from a base fee and a list of recent rewards, and the reading of both
 * from a node's fee history. The priority fee is the median of the rewards above zero, or a floor
 * when there are none, and the maximum fee adds twice the base fee to it.
 */
#include "chain/fee_estimate.hpp"

#include <gtest/gtest.h>

namespace zolva {
namespace {

constexpr std::uint64_t gwei = 1'000'000'000;

TEST(FeeEstimate, TwiceTheBaseFeePlusTheMedianReward) {
  struct Case {
    std::string name;
    Uint256 base_fee;
    std::vector<Uint256> rewards;
    Uint256 priority;
  };
  // In the even case the rewards sort to 1, 2, 3, 4, and the mean of 2 and 3 is 2.5, which integer
  // division makes 2.
  const Case cases[] = {
      {"odd count: the middle reward", 10 * gwei, {3, 1, 2}, 2},
      {"even count: the mean of the two middle rewards", 10 * gwei, {4, 1, 2, 3}, 2},
      {"zero rewards are left out", 10 * gwei, {0, 0, 7}, 7},
      {"only zero rewards: the floor", 10 * gwei, {0, 0}, priority_fee_floor},
      {"no rewards: the floor", 10 * gwei, {}, priority_fee_floor},
      {"a zero base fee still pays the priority fee", 0, {5}, 5},
  };
  for (const Case& c : cases) {
    const FeeEstimate fees = estimate_fees(c.base_fee, c.rewards);
    EXPECT_EQ(fees.max_priority_fee_per_gas, c.priority) << c.name;
    EXPECT_EQ(fees.max_fee_per_gas, 2 * c.base_fee + c.priority) << c.name;
  }
}

TEST(FeeEstimate, AHugeBaseFeeSaturatesInsteadOfWrapping) {
  // Twice this base fee is already past 2^256 - 1, so the sum has to stop at the maximum; wrapped
  // around, it would be a far too small fee.
  const FeeEstimate fees = estimate_fees(uint256_max() - 1, {1});
  EXPECT_EQ(fees.max_fee_per_gas, uint256_max());
}

TEST(FeeEstimate, ReadsTheNodesFeeHistory) {
  // The last base fee in the list counts: 0x3b9aca00 is 1'000'000'000, one gwei. The block with an
  // empty reward list adds nothing.
  const Json history = Json::parse(R"({"oldestBlock":"0x1","baseFeePerGas":["0x1","0x2","0x3b9aca00"],
      "gasUsedRatio":[0.5,0.1],"reward":[["0x0"],["0x5"],["0x7"],[]]})");
  const auto fees = estimate_fees_from_history(history);
  ASSERT_TRUE(fees.has_value()) << fees.error();
  EXPECT_EQ(fees->max_priority_fee_per_gas, 6);  // median of 5 and 7; the zero is left out
  EXPECT_EQ(fees->max_fee_per_gas, 2 * Uint256(gwei) + 6);

  const Json without_rewards = Json::parse(R"({"baseFeePerGas":["0x2"]})");
  const auto floor = estimate_fees_from_history(without_rewards);
  ASSERT_TRUE(floor.has_value());
  EXPECT_EQ(floor->max_priority_fee_per_gas, priority_fee_floor);
}

TEST(FeeEstimate, RefusesAHistoryItCannotRead) {
  // An empty base fee list is treated like an absent one. Quantities that do not parse, among the
  // base fees or the rewards, are quoted in the error.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "fee history is not an object"},
      {"{}", "fee history has no base fee"},
      {R"({"baseFeePerGas":[]})", "fee history has no base fee"},
      {R"({"baseFeePerGas":["zz"]})", "fee history has an invalid quantity zz"},
      {R"({"baseFeePerGas":["0x1"],"reward":[["0xq"]]})", "fee history has an invalid quantity 0xq"},
  };
  for (const auto& [text, message] : cases) {
    const auto fees = estimate_fees_from_history(Json::parse(text));
    ASSERT_FALSE(fees.has_value()) << text;
    EXPECT_EQ(fees.error(), message);
  }
}

}  // namespace
}  // namespace zolva
