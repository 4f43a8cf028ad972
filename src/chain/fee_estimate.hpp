// EIP-1559 fee estimate from the node's fee history.
//
// The history covers the last `fee_history_blocks` blocks with the rewards paid at the
// `fee_history_percentile`-th percentile of each block. The priority fee is the median of the
// non-zero rewards; with none (an idle chain, or a node that reports no rewards) it is
// `priority_fee_floor`. The maximum fee is twice the next block's base fee plus the priority fee,
// which keeps the transaction includable through several blocks of rising base fee.
#pragma once

#include <cstdint>

#include "common/result.hpp"
#include "eth/uint256.hpp"
#include "json/json.hpp"

namespace zolva {

inline constexpr std::uint64_t fee_history_blocks = 10;
inline constexpr double fee_history_percentile = 20.0;
inline constexpr std::uint64_t priority_fee_floor = 1'000'000'000;  // 1 gwei, in wei

struct FeeEstimate {
  Uint256 max_fee_per_gas;
  Uint256 max_priority_fee_per_gas;
};

// From the next block's base fee and the rewards (one per block; absent ones left out).
[[nodiscard]] FeeEstimate estimate_fees(const Uint256& next_base_fee, std::vector<Uint256> rewards);

// From an eth_feeHistory answer: the last "baseFeePerGas" entry is the next block's base fee;
// "reward" holds one array per block. Error: "fee history {}" naming what is wrong.
[[nodiscard]] Result<FeeEstimate> estimate_fees_from_history(const Json& history);

}  // namespace zolva
