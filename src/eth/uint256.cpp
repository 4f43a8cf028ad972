/*
 * Converts 256-bit integers to and from big-endian words, JSON-RPC hex quantities and decimal
 * text. Reading shifts digits in from the right; writing peels them off the low end, so the word
 * is filled backwards and the hex text reversed.
 */
#include "eth/uint256.hpp"

#include <fmt/format.h>

namespace zolva {

Uint256 uint256_max() { return ~Uint256(0); }

Uint256 uint256_from_word(const Bytes32& word) {
  Uint256 value = 0;
  for (const std::uint8_t byte : word) value = (value << 8) | byte;
  return value;
}

Bytes32 uint256_word(const Uint256& value) {
  Bytes32 word{};
  Uint256 rest = value;
  for (std::size_t i = 0; i < word.size(); ++i) {
    word[31 - i] = static_cast<std::uint8_t>(rest & 0xff);
    rest >>= 8;
  }
  return word;
}

Result<Uint256> parse_quantity(std::string_view text) {
  const auto invalid = [&] { return fail(fmt::format("invalid quantity {}", text)); };
  // At most 66 characters means 64 digits, or 256 bits, so the shifts below cannot push a digit
  // out.
  if (text.size() < 3 || text.size() > 66 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return invalid();
  Uint256 value = 0;
  for (const char c : text.substr(2)) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return invalid();
    value = (value << 4) | static_cast<unsigned>(digit);
  }
  return value;
}

std::string quantity_text(const Uint256& value) {
  // The loop below would produce no digit for zero.
  if (value == 0) return "0x0";
  std::string digits;
  Uint256 rest = value;
  while (rest != 0) {
    digits.push_back(lower_hex_digits[static_cast<unsigned>(rest & 0xf)]);
    rest >>= 4;
  }
  return "0x" + std::string(digits.rbegin(), digits.rend());
}

std::string decimal_text(const Uint256& value) { return value.str(); }

std::string fixed_decimal_text(const Uint256& value, std::size_t decimals) {
  std::string digits = value.str();
  // Pads so that a digit remains before the point: 5 with 6 decimals becomes "0000005", then
  // "0.000005".
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - decimals, 1, '.');
  return digits;
}

}  // namespace zolva
