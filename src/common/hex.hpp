// Hexadecimal texts of byte strings.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zolva {

// The sixteen digits, by value.
inline constexpr char lower_hex_digits[] = "0123456789abcdef";
inline constexpr char upper_hex_digits[] = "0123456789ABCDEF";

// Value of one hexadecimal digit of either case, or -1.
[[nodiscard]] constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using Bytes32 = std::array<std::uint8_t, 32>;
using Address = std::array<std::uint8_t, 20>;

// Optional "0x"/"0X", then exactly 2*count hex digits of either case. Trims nothing.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text,
                                                                       std::size_t count);
[[nodiscard]] std::optional<Bytes32> parse_bytes32(std::string_view text);

// Same rules as parse_hex_bytes with count = out.size(), decoding straight into `out` so that no
// other buffer ever holds the bytes (used for secrets). On failure `out` is left all zero. Usable
// at compile time, for the build's settings.
[[nodiscard]] constexpr bool decode_hex_into(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.size() == 2 * out.size()) {
    std::size_t i = 0;
    for (; i < out.size(); ++i) {
      const int high = hex_digit_value(text[2 * i]);
      const int low = hex_digit_value(text[2 * i + 1]);
      if (high < 0 || low < 0) break;
      out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (i == out.size()) return true;
  }
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  return false;
}

[[nodiscard]] constexpr std::optional<Address> parse_address_bytes(std::string_view text) {
  Address bytes{};
  if (!decode_hex_into(text, bytes)) return std::nullopt;
  return bytes;
}

// Lower-case digits without prefix.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
// "0x" followed by lower-case digits.
[[nodiscard]] std::string to_0x_hex(std::span<const std::uint8_t> bytes);

}  // namespace zolva
