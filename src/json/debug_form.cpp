// The debug form of a text, as refusal messages quote received strings.
#include <charconv>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "json/json.hpp"

namespace zolva {
namespace {

// Characters written as \u{..}: controls, separators other than the ASCII space, the common
// invisible format characters and private-use code points.
bool is_unprintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
  if (c < 0xA0) return false;
  switch (c) {
    case 0x00A0: case 0x00AD: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      break;
  }
  return (c >= 0x2000 && c <= 0x200F) ||  // spaces U+2000..U+200A, then U+200B..U+200F
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x206F) || (c >= 0xE000 && c <= 0xF8FF) ||  // private use
         c >= 0xF0000;  // supplementary private-use planes 15 and 16
}

void append_code_point_escape(std::string& out, char32_t c) {
  char digits[8];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits,
                                          static_cast<unsigned long>(c), 16);
  (void)error;
  out += "\\u{";
  out.append(digits, end);
  out.push_back('}');
}

}  // namespace

bool append_debug_escape(std::string& out, char32_t c) {
  switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\t': out += "\\t"; return true;
    case '\r': out += "\\r"; return true;
    case '\n': out += "\\n"; return true;
    case '\0': out += "\\0"; return true;
    default: return false;
  }
}

std::string debug_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8_step(text.substr(i));
    const char32_t c = step.code_point;
    if (!step.valid) {
      out += "\xEF\xBF\xBD";  // an invalid byte sequence shows as U+FFFD
    } else if (append_debug_escape(out, c)) {
      // escaped
    } else if (is_unprintable(c)) {
      append_code_point_escape(out, c);
    } else {
      out.append(text.substr(i, step.length));
    }
    i += step.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace zolva
