/*
 * Turns an eth_feeHistory answer into the two fee caps of a transaction:
 * `estimate_fees_from_history` checks and parses the JSON, then `estimate_fees` does the
 * arithmetic on plain numbers.
 */
#include "chain/fee_estimate.hpp"

#include <algorithm>
#include <vector>

namespace zolva {
namespace {

// Twice the base fee cannot overflow a real chain's numbers, but the node's text is not trusted.
Uint256 saturating_add(const Uint256& a, const Uint256& b) {
  // An overflow shows as a wrapped sum below `a`.
  const Uint256 sum = a + b;
  return sum < a ? uint256_max() : sum;
}

}  // namespace

// With a base fee of 10 gwei and rewards of 3, 0 and 1 gwei, the zero is dropped, the median of 1
// and 3 is 2, and the maximum fee is 10 + 10 + 2 = 22 gwei.
FeeEstimate estimate_fees(const Uint256& next_base_fee, std::vector<Uint256> rewards) {
  std::erase(rewards, Uint256(0));
  Uint256 priority = priority_fee_floor;
  if (!rewards.empty()) {
    std::sort(rewards.begin(), rewards.end());
    const std::size_t middle = rewards.size() / 2;
    priority = rewards.size() % 2 == 1 ? rewards[middle] : (rewards[middle - 1] + rewards[middle]) / 2;
  }
  const Uint256 max_fee = saturating_add(saturating_add(next_base_fee, next_base_fee), priority);
  return FeeEstimate{max_fee, priority};
}

Result<FeeEstimate> estimate_fees_from_history(const Json& history) {
  if (!history.is_object()) return fail("fee history is not an object");
  const auto base_fees = history.find("baseFeePerGas");
  if (base_fees == history.end() || !base_fees->is_array() || base_fees->empty() || !base_fees->back().is_string()) {
    return fail("fee history has no base fee");
  }
  auto next_base_fee = parse_quantity(base_fees->back().get<std::string>());
  if (!next_base_fee) return fail("fee history has an " + next_base_fee.error());
  std::vector<Uint256> rewards;
  if (const auto reward = history.find("reward"); reward != history.end() && reward->is_array()) {
    for (const Json& block : *reward) {
      // A block without a usable entry is skipped, but a string that is no quantity fails the
      // whole estimate.
      if (!block.is_array() || block.empty() || !block.front().is_string()) continue;
      auto value = parse_quantity(block.front().get<std::string>());
      if (!value) return fail("fee history has an " + value.error());
      rewards.push_back(*value);
    }
  }
  return estimate_fees(*next_base_fee, std::move(rewards));
}

}  // namespace zolva
