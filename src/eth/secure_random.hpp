// Draws from the operating system's cryptographically secure random source.
#pragma once

#include "common/hex.hpp"
#include "common/result.hpp"

namespace zolva {

// 32 bytes, each the low 8 bits of its own 32-bit draw. Error: the source's description.
[[nodiscard]] Result<Bytes32> random_bytes32();

}  // namespace zolva
