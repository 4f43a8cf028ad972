/*
 * Turns the host part of a URL into a kind and a normalised text. parse_host picks the route:
 * brackets lead to IPv6, a non-special scheme to an opaque host, and anything else is
 * percent-decoded, brought to lower-case ASCII and then read as IPv4 if its last label is a
 * number, or kept as a domain. Addresses are parsed to integers and written back from them, so
 * different spellings of one address give the same text. Failures travel back as error results,
 * and the functions share no state.
 */
#include "net/url_host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/hex.hpp"
#include "common/text.hpp"
#include "net/url_percent.hpp"
#include "net/url_punycode.hpp"

namespace zolva::url_detail {
namespace {

// These texts reach the caller of parse_url and belong to the list of errors in net/url.hpp, so
// change both together.
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
constexpr std::string_view kInvalidIdn = "invalid international domain name";


// '%' is absent here, so an opaque host may carry percent-encoded bytes through unchanged.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A domain is tested after percent-decoding, so a '%' still present was not a usable escape or was
// encoded twice: "a%2541" decodes to "a%41" and is refused.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// The result has at least one part, even for empty text, so callers may use back() unchecked.
// "1.2." gives "1", "2" and "". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values of 2^32 and above all come back as 2^32: none of them
// can be part of an address, and the exact size no longer matters.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 32;
  // An empty part is no number, which is what makes "1..2" fail as an address.
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  // A bare "0x" leaves no digits and counts as 0. The length test on the octal branch keeps a lone
  // "0" decimal.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    // One lookup serves the three radices; the comparison then refuses digits beyond the radix,
    // such as 'a' in decimal or the 8 of "08".
    const int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    // Clamping at each digit keeps value * 16 + 15 far inside 64 bits, however long the text is.
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

// Whether the domain's last label (a single trailing dot aside) is a number, which makes the
// whole domain an IPv4 address or an error.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// Takes one to four numbers, the last of which fills all the bytes the others leave: "127.1" is
// 127.0.0.1.
Result<std::uint32_t> parse_ipv4(std::string_view text) {
  auto parts = split_on_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail(std::string(kInvalidIpv4));
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return fail(std::string(kInvalidIpv4));
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail(std::string(kInvalidIpv4));
  }
  const std::uint64_t last = numbers.back();
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return fail(std::string(kInvalidIpv4));
  }
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    // Number i goes to byte 3 - i from the low end. "192.168.257" gives 192 << 24, 168 << 16 and
    // 257, that is 192.168.1.1. The limit on the last number keeps the sums from overlapping.
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 0xff);
    if (shift != 0) text.push_back('.');
  }
  return text;
}

// Expects the text between the brackets. `piece_index` is the next piece to fill, and `compress`
// is the index just after the zero piece that "::" stands for. Pieces never written stay zero.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  const auto error = [] { return fail(std::string(kInvalidIpv6)); };
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t index) -> int {
    return index < input.size() ? static_cast<unsigned char>(input[index]) : -1;
  };

  // "::" at the start counts as one zero piece; a single leading colon is an error.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return error();
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return error();
    // The separator after a piece is consumed below, so a colon here is the second of "::". A
    // second "::" would leave the number of zeros ambiguous.
    if (at(pointer) == ':') {
      if (compress) return error();
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(pointer) != -1 && hex_digit_value(input[pointer]) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return error();
      // The digits were read as hexadecimal before the dot showed them to be decimal, so go back
      // and read them again.
      pointer -= length;
      if (piece_index > 6) return error();
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return error();
          }
        }
        if (at(pointer) == -1 || !is_ascii_digit(input[pointer])) return error();
        while (at(pointer) != -1 && is_ascii_digit(input[pointer])) {
          const unsigned number = static_cast<unsigned>(input[pointer] - '0');
          if (!ipv4_piece) {
            // A number that starts with 0 may have no further digit: "0" passes, "01" fails.
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return error();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return error();
          ++pointer;
        }
        // Two numbers share a piece: 192 and 168 make 192 * 256 + 168 = 0xc0a8. The index moves on
        // after the second and the fourth.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return error();
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single trailing colon is an error, while "1::" passes because the second colon is still
      // to be read.
      if (at(pointer) == -1) return error();
    } else if (at(pointer) != -1) {
      return error();
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces read after "::" to the end, last one first. For "1::2:3" `compress` is 2
    // and `piece_index` 4, so pieces 3 and 2 swap with 7 and 6, giving 1:0:0:0:0:0:2:3.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return error();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece written out, and the strict comparison below keeps the
  // first of two equally long runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  std::string text = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // After an earlier piece one colon is already written, so one more completes the "::".
      text += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xf;
      // Leading zeros are dropped, but the last digit is written even when it is 0, so 0x00a0
      // gives "a0" and 0 gives "0".
      if (digit != 0 || started || shift == 0) {
        text.push_back(lower_hex_digits[digit]);
        started = true;
      }
    }
    if (i != 7) text.push_back(':');
  }
  text.push_back(']');
  return text;
}

Result<ParsedHost> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return fail(std::string(kInvalidDomainCharacter));
    }
  }
  ParsedHost host;
  host.kind = input.empty() ? UrlHostKind::empty : UrlHostKind::opaque;
  append_percent_encoded(host.text, input, PercentEncodeSet::c0_control);
  return host;
}

// Domain to ASCII for domains that are ASCII already: lower-casing, plus the check of every
// "xn--" label that the IDNA processing would make. Other domains are refused, since no
// IDNA mapping is done here.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  result.reserve(domain.size());
  for (const char c : domain) {
    const auto byte = static_cast<unsigned char>(c);
    // The text is already percent-decoded, so "%C3%A9" is refused just like the raw letter.
    if (byte >= 0x80) return fail(std::string(kInvalidIdn));
    result.push_back(ascii_lower(c));
  }
  for (const auto label : split_on_dots(result)) {
    if (ascii_istarts_with(label, "xn--") && !is_valid_ace_label(label.substr(4))) {
      return fail(std::string(kInvalidIdn));
    }
  }
  if (result.empty()) return fail("empty host");
  // Checking the decoded text catches delimiters that were hidden by encoding: "a%2Fb" has become
  // "a/b" by now.
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail(std::string(kInvalidDomainCharacter));
    }
  }
  return result;
}

}  // namespace

Result<ParsedHost> parse_host(std::string_view input, bool opaque) {
  // Tested before `opaque`, so non-special schemes get IPv6 hosts too.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail(std::string(kInvalidIpv6));
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    return ParsedHost{UrlHostKind::ipv6, serialize_ipv6(*address)};
  }
  if (opaque) return parse_opaque_host(input);

  const std::string domain = percent_decode(input);
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return fail(ascii_domain.error());
  if (ends_in_a_number(*ascii_domain)) {
    const auto address = parse_ipv4(*ascii_domain);
    if (!address) return fail(address.error());
    return ParsedHost{UrlHostKind::ipv4, serialize_ipv4(*address)};
  }
  return ParsedHost{UrlHostKind::domain, std::move(*ascii_domain)};
}

}  // namespace zolva::url_detail
