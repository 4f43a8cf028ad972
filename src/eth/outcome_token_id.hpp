// The token id of a market's outcome: Keccak-256 of the 32-byte market id followed by the
// outcome byte (0 up, 1 down).
#pragma once

#include <cstdint>

#include "common/hex.hpp"

namespace zolva {

[[nodiscard]] Bytes32 outcome_token_id(const Bytes32& market_id, std::uint8_t outcome_byte);

}  // namespace zolva
