// Number forms of doubles: the JSON number form of answers and the plain decimal form of
// error texts. Both start from the shortest round-trip digits that std::to_chars gives in
// scientific notation and lay the digits out themselves.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "json/json.hpp"

namespace zolva {
namespace {

// The shortest round-trip digits of a finite, non-zero, positive double and the decimal
// exponent of its first digit: value = 0.d1d2d3... * 10^(exponent + 1).
struct ShortestDigits {
  char digits[24];
  int count = 0;
  int exponent = 0;
};

ShortestDigits shortest_digits(double positive) {
  char text[40];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, positive, std::chars_format::scientific);
  ShortestDigits result;
  if (error != std::errc{}) {  // cannot happen with this buffer size; keep a sane value
    result.digits[0] = '0';
    result.count = 1;
    return result;
  }
  const char* cursor = text;
  for (; cursor != end && *cursor != 'e'; ++cursor) {
    if (*cursor != '.') result.digits[result.count++] = *cursor;
  }
  if (cursor != end) {
    ++cursor;  // 'e'
    const bool negative = *cursor == '-';
    if (*cursor == '-' || *cursor == '+') ++cursor;
    int exponent = 0;
    std::from_chars(cursor, end, exponent);
    result.exponent = negative ? -exponent : exponent;
  }
  return result;
}

void append_exponent(std::string& out, int exponent) {
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  char text[8];
  const auto [end, error] = std::to_chars(text, text + sizeof text, std::abs(exponent));
  (void)error;
  out.append(text, end);
}

// Digits laid out without an exponent. `whole_suffix` is appended after the digits of a
// whole number (".0" in the JSON number form, nothing in the plain decimal form).
void append_plain_layout(std::string& out, const ShortestDigits& d, std::string_view whole_suffix) {
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
    return;
  }
  const int integer_digits = d.exponent + 1;
  if (d.count <= integer_digits) {
    out.append(d.digits, static_cast<std::size_t>(d.count));
    out.append(static_cast<std::size_t>(integer_digits - d.count), '0');
    out += whole_suffix;
    return;
  }
  out.append(d.digits, static_cast<std::size_t>(integer_digits));
  out.push_back('.');
  out.append(d.digits + integer_digits, static_cast<std::size_t>(d.count - integer_digits));
}

}  // namespace

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  const ShortestDigits d = shortest_digits(std::fabs(value));
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_plain_layout(out, d, ".0");
    return;
  }
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  append_exponent(out, d.exponent);
}

std::string json_number_form(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

std::string plain_decimal_form(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0) {
    out.push_back('0');
    return out;
  }
  append_plain_layout(out, shortest_digits(std::fabs(value)), "");
  return out;
}

}  // namespace zolva
