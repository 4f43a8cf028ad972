#include "common/decimal_number.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/text.hpp"

namespace zolva {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional fraction (at least one digit in the mantissa) and an optional
// exponent: "1", "1.", ".5", "2.5e-3"; not ".", "e5" or "1e".
bool is_plain_decimal(std::string_view text) {
  std::size_t pos = 0;
  std::size_t mantissa_digits = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos, ++mantissa_digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    std::size_t exponent_digits = 0;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return pos == text.size();
}

}  // namespace

std::optional<double> parse_decimal_number(std::string_view text) {
  std::string_view body = text;
  const bool negative = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);

  const std::string word = ascii_lower(body);
  if (word == "inf" || word == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (word == "nan") {
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  }
  if (!is_plain_decimal(body)) return std::nullopt;
  // Plain ASCII decimal syntax now, which strtod reads with correct rounding (overflow to
  // infinity, underflow to zero). The process never changes its C locale, so "." is the point.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace zolva
