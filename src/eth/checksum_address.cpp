/*
 * Writes addresses and signatures as hex text, with the letter case of an address carrying its
 * checksum.
 */
#include "eth/keccak.hpp"
#include "eth/wallet.hpp"

namespace zolva {

std::string to_checksum_address(const Address& address) {
  const std::string lower = to_hex(address);
  // The hash covers the 40 lower-case digits without "0x".
  const Bytes32 hash = keccak256(std::string_view(lower));
  std::string text = "0x";
  text.reserve(2 + lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // Digit i takes nibble i of the hash, high half first: digit 5 uses the low half of hash[2].
    const std::uint8_t nibble = (i % 2 == 0) ? hash[i / 2] >> 4 : hash[i / 2] & 0x0f;
    const char c = lower[i];
    text.push_back(c >= 'a' && c <= 'f' && nibble >= 8 ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return text;
}

std::string signature_text(const Signature& signature) { return to_0x_hex(signature); }

}  // namespace zolva
