/*
 * Builds 32-byte words with the value at the right-hand end and zeros before it: 258 ends in 01
 * 02.
 */
#include "eth/abi_words.hpp"

#include <algorithm>

namespace zolva {

Bytes32 uint_word(std::uint64_t value) {
  Bytes32 word{};
  for (std::size_t i = 0; i < 8; ++i) {
    word[31 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return word;
}

Bytes32 address_word(const Address& address) {
  Bytes32 word{};
  std::copy(address.begin(), address.end(), word.begin() + 12);
  return word;
}

}  // namespace zolva
