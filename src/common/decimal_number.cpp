#include "common/decimal_number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/text.hpp"

namespace zolva {
namespace {


// Digits with an optional fraction (at least one digit in the mantissa) and an optional
// exponent: "1", "1.", ".5", "2.5e-3"; not ".", "e5" or "1e".
bool is_plain_decimal(std::string_view text) {
  std::size_t pos = 0;
  std::size_t mantissa_digits = 0;
  while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++mantissa_digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    std::size_t exponent_digits = 0;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return pos == text.size();
}

}  // namespace

std::optional<double> parse_decimal_number(std::string_view text) {
  std::string_view body = text;
  const bool negative = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);

  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ascii_iequals(body, "nan")) {
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  }
  if (!is_plain_decimal(body)) return std::nullopt;
  // Plain ASCII decimal syntax now, which from_chars reads with correct rounding.
  double magnitude = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
  if (error == std::errc::result_out_of_range || end != body.data() + body.size()) {
    // Beyond the double range: strtod gives infinity for overflow and zero (or the nearest
    // subnormal) for underflow. The process never changes its C locale, so "." is the point.
    const std::string copy(body);
    magnitude = std::strtod(copy.c_str(), nullptr);
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace zolva
