/*
 * Converts between bytes and hex text; both parsers leave prefix, length and digit checks to
 * decode_hex_into.
 */
#include "common/hex.hpp"

#include <algorithm>

namespace zolva {

std::optional<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text,
                                                         std::size_t count) {
  // The buffer's size tells the decoder how many digits to demand: count 2 accepts "0x0aff" as
  // {10, 255} and refuses "0aff00".
  std::vector<std::uint8_t> bytes(count);
  if (!decode_hex_into(text, bytes)) return std::nullopt;
  return bytes;
}

std::optional<Bytes32> parse_bytes32(std::string_view text) {
  Bytes32 bytes{};
  if (!decode_hex_into(text, bytes)) return std::nullopt;
  return bytes;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text.push_back(lower_hex_digits[byte >> 4]);
    text.push_back(lower_hex_digits[byte & 0x0f]);
  }
  return text;
}

std::string to_0x_hex(std::span<const std::uint8_t> bytes) { return "0x" + to_hex(bytes); }

}  // namespace zolva
