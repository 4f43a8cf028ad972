#include "common/hex.hpp"

#include <algorithm>

namespace zolva {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";

std::string_view drop_prefix(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  return text;
}

}  // namespace

bool decode_hex_into(std::string_view text, std::span<std::uint8_t> out) {
  const std::string_view digits = drop_prefix(text);
  if (digits.size() != 2 * out.size()) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_digit_value(digits[2 * i]);
    const int low = hex_digit_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) {
      std::fill(out.begin(), out.end(), std::uint8_t{0});
      return false;
    }
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text,
                                                         std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (!decode_hex_into(text, bytes)) return std::nullopt;
  return bytes;
}

std::optional<Bytes32> parse_bytes32(std::string_view text) {
  Bytes32 bytes{};
  if (!decode_hex_into(text, bytes)) return std::nullopt;
  return bytes;
}

std::optional<Address> parse_address_bytes(std::string_view text) {
  Address bytes{};
  if (!decode_hex_into(text, bytes)) return std::nullopt;
  return bytes;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text.push_back(kLowerDigits[byte >> 4]);
    text.push_back(kLowerDigits[byte & 0x0f]);
  }
  return text;
}

std::string to_0x_hex(std::span<const std::uint8_t> bytes) { return "0x" + to_hex(bytes); }

}  // namespace zolva
