/*
 * Escapes and unescapes URL text byte by byte: the encoder asks one predicate whether each byte
 * needs escaping, and as no set holds '%', escapes already in the input pass through unchanged.
 */
#include "net/url_percent.hpp"

#include <string_view>

#include "common/hex.hpp"

namespace zolva::url_detail {
namespace {

bool contains(std::string_view set, unsigned char byte) {
  return set.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

bool in_encode_set(unsigned char byte, PercentEncodeSet set) {
  if (byte < 0x20 || byte > 0x7e) return true;  // C0 controls and everything above '~'
  switch (set) {
    case PercentEncodeSet::c0_control:
      return false;
    case PercentEncodeSet::fragment:
      return contains(" \"<>`", byte);
    case PercentEncodeSet::query:
      return contains(" \"#<>", byte);
    case PercentEncodeSet::special_query:
      return contains(" \"#<>'", byte);
    case PercentEncodeSet::path:
      return contains(" \"#<>?^`{}", byte);
    case PercentEncodeSet::userinfo:
      return contains(" \"#<>?^`{}/:;=@[\\]|", byte);
  }
  // Reached only by a value that is no enumerator, for which everything is escaped.
  return true;
}

void append_percent_encoded(std::string& out, std::string_view bytes, PercentEncodeSet set) {
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 would otherwise give a negative table index below.
    const auto byte = static_cast<unsigned char>(c);
    if (in_encode_set(byte, set)) {
      out.push_back('%');
      out.push_back(upper_hex_digits[byte >> 4]);
      out.push_back(upper_hex_digits[byte & 0x0f]);
    } else {
      out.push_back(c);
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist, so a trailing "%4" is copied as it is. Output is not scanned again:
    // "%2541" becomes "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace zolva::url_detail
