#include "json/json_reader_number.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "common/text.hpp"

namespace zolva::json_reader {
namespace {


const char* skip_digits(const char* p, const char* end) {
  while (p != end && is_ascii_digit(*p)) ++p;
  return p;
}

// Where the digits of a number are, for telling a too-large value from a too-small one.
struct NumberParts {
  const char* integer_begin;
  const char* integer_end;
  const char* fraction_begin;  // equal to fraction_end when there is no fraction
  const char* fraction_end;
  const char* exponent_begin;  // the sign or first digit after 'e'; null without exponent
  const char* end;
};

// Whether a number that std::from_chars found outside the double range is too large (rather
// than too close to zero). Such numbers are above about 1.8e308 or below about 2.5e-324, so the
// decimal exponent of the first non-zero digit decides, even when it is off by one.
bool overflows(const NumberParts& parts) {
  constexpr long long saturation = 1'000'000'000'000;
  long long magnitude = 0;
  if (*parts.integer_begin != '0') {
    magnitude = parts.integer_end - parts.integer_begin - 1;
  } else {
    const char* p = parts.fraction_begin;
    while (p != parts.fraction_end && *p == '0') ++p;
    magnitude = -(p - parts.fraction_begin) - 1;
  }
  if (parts.exponent_begin != nullptr) {
    const char* p = parts.exponent_begin;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long exponent = 0;
    for (; p != parts.end; ++p) {
      if (exponent < saturation) exponent = exponent * 10 + (*p - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

}  // namespace

const char* read_number(const char* p, const char* end, NumberToken& out, ReadProblem& problem) {
  const char* const start = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  NumberParts parts{p, p, p, p, nullptr, p};
  if (p == end || !is_ascii_digit(*p)) {
    problem = {p, "invalid number: expected a digit"};
    return nullptr;
  }
  std::uint64_t value = 0;
  bool fits = true;
  if (*p == '0') {
    ++p;
    if (p != end && is_ascii_digit(*p)) {
      problem = {p, "invalid number: leading zeros are not allowed"};
      return nullptr;
    }
  } else {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (; p != end && is_ascii_digit(*p); ++p) {
      const auto digit = static_cast<std::uint64_t>(*p - '0');
      if (value > (max - digit) / 10) fits = false;
      value = value * 10 + digit;
    }
  }
  parts.integer_end = p;
  bool integral = true;
  if (p != end && *p == '.') {
    integral = false;
    ++p;
    if (p == end || !is_ascii_digit(*p)) {
      problem = {p, "invalid number: expected a digit"};
      return nullptr;
    }
    parts.fraction_begin = p;
    p = skip_digits(p, end);
    parts.fraction_end = p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    parts.exponent_begin = p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_ascii_digit(*p)) {
      problem = {p, "invalid number: expected a digit"};
      return nullptr;
    }
    p = skip_digits(p, end);
  }
  parts.end = p;

  if (integral && fits) {
    constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
    if (!negative) {
      out.kind = NumberToken::Kind::non_negative_integer;
      out.non_negative = value;
      return p;
    }
    if (value != 0 && value <= most_negative) {
      out.kind = NumberToken::Kind::negative_integer;
      out.negative = static_cast<std::int64_t>(0 - value);  // modular: -value
      return p;
    }
    // -0 and integers below -2^63 are doubles, like every other number.
  }
  out.kind = NumberToken::Kind::floating;
  const auto [stop, error] = std::from_chars(start, p, out.floating);
  if (error == std::errc::result_out_of_range) {
    if (overflows(parts)) {
      problem = {nullptr, "number overflow parsing '" + std::string(start, p) + "'"};
      return nullptr;
    }
    out.floating = negative ? -0.0 : 0.0;
  } else if (error != std::errc() || stop != p) {
    problem = {start, "invalid number"};  // the grammar above lets no such text through
    return nullptr;
  }
  return p;
}

}  // namespace zolva::json_reader
