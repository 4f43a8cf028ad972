// Outcomes of a market and their token ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/hex.hpp"

namespace zolva {

enum class Outcome : std::uint8_t { up = 0, down = 1 };

// "up" or "down".
[[nodiscard]] std::string_view outcome_name(Outcome outcome);

// Keccak-256 of the 32-byte market id followed by the outcome byte.
[[nodiscard]] Bytes32 outcome_id(const Bytes32& market_id, Outcome outcome);
// The same, written "0x" and 64 lower-case hex digits.
[[nodiscard]] std::string outcome_id_text(const Bytes32& market_id, Outcome outcome);

}  // namespace zolva
