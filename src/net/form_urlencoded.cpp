/*
 * Encodes name and value pairs as form data and adds them to a URL's query. All output goes
 * through append_component, which escapes byte by byte, so the "=" and "&" written between
 * components cannot be confused with those inside them. Pairs keep their order and duplicates.
 */
#include "net/form_urlencoded.hpp"

#include "common/hex.hpp"
#include "common/text.hpp"

namespace zolva {
namespace {

bool is_kept_byte(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '*' || c == '-' || c == '.' || c == '_';
}

void append_component(std::string& out, std::string_view text) {
  for (const char c : text) {
    // The shift below needs an unsigned value, since a negative char would give a negative index.
    // For "/", byte 0x2f, the digits are 2 and f, which gives %2F.
    const auto byte = static_cast<unsigned char>(c);
    if (is_kept_byte(c)) {
      out.push_back(c);
    } else if (byte == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(upper_hex_digits[byte >> 4]);
      out.push_back(upper_hex_digits[byte & 0x0f]);
    }
  }
}

}  // namespace

void append_form_urlencoded(std::string& out, const QueryPairs& pairs) {
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    append_component(out, name);
    out.push_back('=');
    append_component(out, value);
  }
}

std::string form_urlencode(const QueryPairs& pairs) {
  std::string out;
  append_form_urlencoded(out, pairs);
  return out;
}

std::string url_with_query(std::string_view url, const QueryPairs& pairs) {
  if (pairs.empty()) return std::string(url);
  const std::size_t fragment_at = url.find('#');
  const std::string_view before_fragment = url.substr(0, fragment_at);
  const std::string_view fragment =
      fragment_at == std::string_view::npos ? std::string_view() : url.substr(fragment_at);

  std::string out(before_fragment);
  // Only the part before the fragment is searched, as a "?" after "#" starts no query. Adding x=1
  // turns "/p" into "/p?x=1", "/p?" into "/p?x=1" and "/p?a=2#f" into "/p?a=2&x=1#f".
  const std::size_t query_at = before_fragment.find('?');
  if (query_at == std::string_view::npos) {
    out.push_back('?');
  } else if (query_at + 1 < before_fragment.size()) {
    out.push_back('&');
  }
  append_form_urlencoded(out, pairs);
  out.append(fragment);
  return out;
}

}  // namespace zolva
