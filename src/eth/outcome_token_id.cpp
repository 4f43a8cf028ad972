/*
 * Hashes a fixed 33-byte buffer, with the market id in bytes 0 to 31 and the outcome byte last.
 */
#include "eth/outcome_token_id.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "eth/keccak.hpp"

namespace zolva {

Bytes32 outcome_token_id(const Bytes32& market_id, std::uint8_t outcome_byte) {
  std::array<std::uint8_t, 33> preimage{};
  std::copy(market_id.begin(), market_id.end(), preimage.begin());
  preimage[32] = outcome_byte;
  return keccak256(std::span<const std::uint8_t>(preimage));
}

}  // namespace zolva
