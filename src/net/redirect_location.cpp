/*
 * Takes a redirect target out of a raw header line and reads the scheme it names, by text checks
 * alone, without parsing the whole URL.
 */
#include "net/redirect_location.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace zolva {
namespace {

constexpr std::string_view header_name = "location:";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool is_scheme_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace

std::optional<std::string_view> location_header_value(std::string_view header_line) {
  if (!ascii_istarts_with(header_line, header_name)) return std::nullopt;
  std::string_view value = header_line.substr(header_name.size());
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  // A view into the caller's line, valid only while that buffer lives; a header with nothing but
  // blanks gives an empty value, not nullopt.
  return value;
}

std::optional<std::string> location_scheme(std::string_view location) {
  const std::size_t colon = location.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = location.substr(0, colon);
  if (!is_ascii_alpha(scheme.front()) || !std::ranges::all_of(scheme, is_scheme_char)) return std::nullopt;
  return ascii_lower(scheme);
}

}  // namespace zolva
