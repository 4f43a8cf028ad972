// Recursive-length prefix encoding, as transactions are serialised for signing and sending.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "eth/uint256.hpp"

namespace zolva {

using Bytes = std::vector<std::uint8_t>;

// A byte string: a single byte below 0x80 stands for itself; otherwise a length prefix.
void rlp_append_bytes(Bytes& out, std::span<const std::uint8_t> bytes);
// An unsigned integer: its big-endian bytes without leading zeros (zero is the empty string).
void rlp_append_uint(Bytes& out, const Uint256& value);
// A list whose items are already encoded one after another in `payload`.
void rlp_append_list(Bytes& out, std::span<const std::uint8_t> payload);

}  // namespace zolva
