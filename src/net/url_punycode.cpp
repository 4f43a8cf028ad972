/*
 * Turns the Punycode part of a domain label into code points and judges whether the result is
 * acceptable. The decoder copies the literal ASCII prefix, then reads variable-length numbers that
 * each insert one code point and adapt the bias for the next. The validity check looks at code
 * points only after decoding succeeds.
 */
#include "net/url_punycode.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zolva::url_detail {
namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Scales the delta down, more strongly the first time, then counts in k the divisions by 35 that
// bring it to 455 or less.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::optional<std::uint32_t> digit_of(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<char32_t>> punycode_decode(std::string_view encoded) {
  std::vector<char32_t> output;
  std::size_t in = 0;
  // The last hyphen ends the literal part, so earlier ones belong to it; without one, the numbers
  // start at once.
  const std::size_t delimiter = encoded.rfind('-');
  if (delimiter != std::string_view::npos) {
    for (std::size_t j = 0; j < delimiter; ++j) {
      const auto c = static_cast<unsigned char>(encoded[j]);
      if (c >= 0x80) return std::nullopt;
      output.push_back(c);
    }
    in = delimiter + 1;
  }

  std::uint32_t n = kInitialN;
  std::uint32_t i = 0;
  std::uint32_t bias = kInitialBias;
  while (in < encoded.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= encoded.size()) return std::nullopt;
      const auto digit = digit_of(encoded[in++]);
      if (!digit) return std::nullopt;
      // Checked before multiplying, since unsigned arithmetic would wrap silently.
      if (*digit > (kMax - i) / w) return std::nullopt;
      i += *digit * w;
      const std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (*digit < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto count = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, count, old_i == 0);
    if (i / count > kMax - n) return std::nullopt;
    // One number carries both value and position: for "mnchen-3ya" i is 869 and count 7, so n
    // becomes 128 + 124 = 252 and the index 869 % 7 = 1, giving "münchen".
    n += i / count;
    i %= count;
    if (n < 0x80 || n > 0x10ffff) return std::nullopt;
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

bool is_valid_ace_label(std::string_view encoded) {
  const auto decoded = punycode_decode(encoded);
  if (!decoded || decoded->empty()) return false;
  // A label of plain ASCII is refused: "abc-" decodes to "abc".
  if (std::all_of(decoded->begin(), decoded->end(), [](char32_t c) { return c < 0x80; })) {
    return false;
  }
  return std::none_of(decoded->begin(), decoded->end(), [](char32_t c) {
    const bool c1_control = c >= 0x80 && c <= 0x9f;
    const bool surrogate = c >= 0xd800 && c <= 0xdfff;
    // The mask matches the last two code points of each plane, such as 0x1fffe and 0x1ffff.
    const bool noncharacter = (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe;
    return c1_control || surrogate || noncharacter;
  });
}

}  // namespace zolva::url_detail
