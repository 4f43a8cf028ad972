/*
 * Hashes a whole buffer in one pass with Crypto++; the text overload views its characters as bytes
 * and forwards, so equal bytes give equal digests.
 */
#include "eth/keccak.hpp"

#include <crypto++/keccak.h>

namespace zolva {

Bytes32 keccak256(std::span<const std::uint8_t> data) {
  CryptoPP::Keccak_256 hash;
  hash.Update(data.data(), data.size());
  Bytes32 digest{};
  hash.Final(digest.data());
  return digest;
}

Bytes32 keccak256(std::string_view data) {
  return keccak256(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace zolva
