// Text helpers shared by configuration, decoding and the tools.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolva {

// One step of UTF-8 decoding: the character at the start of a non-empty text and its length
// in bytes. An invalid sequence gives U+FFFD, valid = false and the length of its maximal
// subpart (at least one byte), so that decoding can go on after it.
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
[[nodiscard]] Utf8Step decode_utf8_step(std::string_view bytes);
// The code points with the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t code_point);

// Removes characters with the Unicode White_Space property from both ends (UTF-8 input).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
[[nodiscard]] constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// 'A'..'Z' to 'a'..'z'; every other byte unchanged.
[[nodiscard]] constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] std::string ascii_lower(std::string_view text);
// Equality, and a prefix test, with ASCII letters compared without regard to case.
[[nodiscard]] bool ascii_iequals(std::string_view a, std::string_view b);
[[nodiscard]] bool ascii_istarts_with(std::string_view text, std::string_view prefix);
[[nodiscard]] bool is_valid_utf8(std::string_view text);
// Replaces each invalid UTF-8 sequence by U+FFFD (maximal subparts, as WHATWG decoders do).
[[nodiscard]] std::string to_utf8_lossy(std::string_view bytes);

}  // namespace zolva
