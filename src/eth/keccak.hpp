// Keccak-256 (the Ethereum variant, not SHA3-256).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/hex.hpp"

namespace zolva {

[[nodiscard]] Bytes32 keccak256(std::span<const std::uint8_t> data);
[[nodiscard]] Bytes32 keccak256(std::string_view data);

}  // namespace zolva
