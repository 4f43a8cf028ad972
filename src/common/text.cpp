// UTF-8 decoding, White_Space trimming and ASCII lower-casing.
#include "common/text.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace zolva {
namespace {

// The same character in two forms: the code point that an invalid decoding step reports, and its
// three UTF-8 bytes that to_utf8_lossy writes out.
constexpr char32_t replacement_character = 0xFFFD;
constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";

// Must accept the same characters as is_white_space does below 0x80, since trim_white_space uses
// it as a shortcut at the front while the back goes through the decoder.
bool is_ascii_white_space(unsigned char byte) {
  return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
}

// Length of the character that ends `text` when it is a White_Space character, else 0.
std::size_t trailing_white_space_length(std::string_view text) {
  // Three bytes are enough: the highest code point that is_white_space accepts, U+3000, is encoded
  // in three.
  const std::size_t longest = text.size() < 3 ? text.size() : 3;
  for (std::size_t length = 1; length <= longest; ++length) {
    const Utf8Step step = decode_utf8_step(text.substr(text.size() - length));
    // A suffix counts only when one character fills it exactly. For a text ending in E3 80 80,
    // lengths 1 and 2 start on a continuation byte and are invalid; length 3 decodes to U+3000 and
    // gives 3.
    if (step.valid && step.length == length) return is_white_space(step.code_point) ? length : 0;
  }
  return 0;
}

}  // namespace

Utf8Step decode_utf8_step(std::string_view bytes) {
  // Read without a size check, so `bytes` must not be empty.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};

  // Well-formed sequences: the first continuation byte of some leads has a narrower range,
  // which rules out overlong forms, surrogates and code points above U+10FFFF.
  std::size_t continuation_count = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_count = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation_count = 2;
    code_point = lead & 0x0F;
    // E0 A0 80 is U+0800, the first code point that needs three bytes; ED 9F BF is U+D7FF, the
    // last before the surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation_count = 3;
    code_point = lead & 0x07;
    // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {replacement_character, 1, false};
  }

  for (std::size_t i = 1; i <= continuation_count; ++i) {
    // Here `i` is the number of bytes accepted so far, so the offending byte is not consumed: E2
    // 82 41 gives length 2, and 41 is then decoded as 'A'.
    if (i >= bytes.size()) return {replacement_character, i, false};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < low || byte > high) return {replacement_character, i, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3F);
    // The narrowed range holds for the first continuation byte alone; later ones may be anything
    // from 80 to BF.
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, continuation_count + 1, true};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The result is a view into the caller's buffer and must not outlive it.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    if (is_ascii_white_space(static_cast<unsigned char>(text.front()))) {
      text.remove_prefix(1);
      continue;
    }
    const Utf8Step step = decode_utf8_step(text);
    // An invalid sequence counts as content and ends the trimming.
    if (!step.valid || !is_white_space(step.code_point)) break;
    text.remove_prefix(step.length);
  }
  while (!text.empty()) {
    const std::size_t length = trailing_white_space_length(text);
    if (length == 0) break;
    text.remove_suffix(length);
  }
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_step(text.substr(i));
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_step(bytes.substr(i));
    if (!step.valid) {
      // Valid bytes are copied in runs, not one by one. For 61 FF 62 the run "a" is flushed at i =
      // 1, U+FFFD follows, and the next run starts at 2.
      out.append(bytes.substr(run_start, i - run_start));
      out.append(replacement_utf8);
      run_start = i + step.length;
    }
    i += step.length;
  }
  // Copies the last run; when the input ends in an invalid sequence, run_start equals the size and
  // this adds nothing.
  out.append(bytes.substr(run_start));
  return out;
}

}  // namespace zolva
