// 32-byte words of the Ethereum ABI, as contract calls and EIP-712 struct hashes lay them out.
#pragma once

#include <cstdint>

#include "common/hex.hpp"

namespace zolva {

// A 32-byte big-endian word holding an unsigned integer.
[[nodiscard]] Bytes32 uint_word(std::uint64_t value);
// An address word: 12 zero bytes, then the 20 address bytes.
[[nodiscard]] Bytes32 address_word(const Address& address);

}  // namespace zolva
