/*
 * Decodes and checks the strings that the inline fast path in the header can't finish. The main
 * loop handles one special byte at a time (quote, backslash, control character or UTF-8 lead),
 * then skips plain bytes to reach the next. The helpers return the position after what they read,
 * or null or -1 once `problem` is set, and the loop passes a failure straight up.
 */
#include "json/json_reader_string.hpp"

#include <cstddef>

#include <fmt/format.h>

#include "common/hex.hpp"
#include "common/text.hpp"

namespace zolva::json_reader {
namespace {

constexpr const char* missing_quote = "invalid string: missing closing quote";

// Checks the multi-byte UTF-8 sequence whose lead byte is at `p` and returns the position after
// it. The problem is placed at the byte that breaks the sequence.
const char* skip_utf8_sequence(const char* p, const char* end, ReadProblem& problem) {
  const Utf8Step step = decode_utf8_step(std::string_view(p, static_cast<std::size_t>(end - p)));
  if (step.valid) return p + step.length;
  const auto lead = static_cast<unsigned char>(*p);
  // C0 and C1 could only begin overlong forms and F5 and up would pass U+10FFFF, so there the lead
  // itself is at fault. If the fault falls on `end`, the text was cut short, which is reported as
  // a missing quote.
  const char* at = lead < 0xC2 || lead > 0xF4 ? p : p + step.length;
  problem = at == end ? ReadProblem{end, missing_quote} : ReadProblem{at, "invalid string: ill-formed UTF-8 byte"};
  return nullptr;
}

// The four hex digits at `p`, or -1 with `problem` set.
long read_hex4(const char* p, const char* end, ReadProblem& problem) {
  // Four digits give 0 to 0xFFFF, so -1 can't be mistaken for a value. "00e9" gives 14 * 16 + 9 =
  // 0xE9.
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    if (p + i == end) {
      problem = {end, missing_quote};
      return -1;
    }
    const int digit = hex_digit_value(p[i]);
    if (digit < 0) {
      problem = {p + i, "invalid string: \\u must be followed by four hex digits"};
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The lead byte tells the length and each later byte carries six bits: U+00E9 becomes C3 A9.
// Surrogates would be encoded as they are, so the caller must rule them out first.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 2);
  } else if (c < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (c >> 12)),
                          static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (c >> 18)),
                          static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 4);
  }
}

ReadProblem unpaired_surrogate(const char* backslash, long code_unit) {
  return {backslash, fmt::format("invalid string: unpaired surrogate U+{:04X}", code_unit)};
}

// Decodes the escape whose backslash is just before `p` into `out`; returns the position after it.
const char* read_escape(const char* p, const char* end, std::string& out, ReadProblem& problem) {
  if (p == end) {
    problem = {end, missing_quote};
    return nullptr;
  }
  char simple = 0;
  switch (*p) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default:
      problem = {p, "invalid string: unknown escape sequence"};
      return nullptr;
  }
  if (simple != 0) {
    out.push_back(simple);
    return p + 1;
  }
  const char* backslash = p - 1;
  const long unit = read_hex4(p + 1, end, problem);
  if (unit < 0) return nullptr;
  // Steps over the 'u' and its four digits.
  p += 5;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    problem = unpaired_surrogate(backslash, unit);
    return nullptr;
  }
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_utf8(out, static_cast<char32_t>(unit));
    return p;
  }
  // A high surrogate: the low one must follow as the next escape.
  if (end - p < 2 || p[0] != '\\' || p[1] != 'u') {
    // Nothing left, or a lone backslash, could still have become the low half, so the text ran
    // out. A single other byte, such as the closing quote, already proves the surrogate unpaired.
    if (end - p < 2 && (p == end || p[0] == '\\')) {
      problem = {end, missing_quote};
    } else {
      problem = unpaired_surrogate(backslash, unit);
    }
    return nullptr;
  }
  const long low = read_hex4(p + 2, end, problem);
  if (low < 0) return nullptr;
  if (low < 0xDC00 || low > 0xDFFF) {
    problem = unpaired_surrogate(backslash, unit);
    return nullptr;
  }
  // Each half gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200 = U+1F600.
  append_utf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
  return p + 6;
}

}  // namespace

const char* read_string_rest(const char* begin, const char* stop, const char* end,
                             std::string& scratch, std::string_view& content,
                             ReadProblem& problem) {
  const char* p = stop;
  const char* run = begin;  // start of the bytes not yet copied to `scratch`
  bool escaped = false;
  for (;;) {
    if (p == end) {
      problem = {end, missing_quote};
      return nullptr;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      if (escaped) {
        scratch.append(run, static_cast<std::size_t>(p - run));
        content = scratch;
      } else {
        content = std::string_view(begin, static_cast<std::size_t>(p - begin));
      }
      return p + 1;
    }
    if (c == '\\') {
      // `scratch` may still hold an earlier string, so the first escape empties it. Later escapes
      // must keep what has been decoded so far.
      if (!escaped) scratch.clear();
      escaped = true;
      // Copies the plain bytes before the escape. In ab\ncd this adds "ab", read_escape adds the
      // line feed, and "cd" follows at the closing quote.
      scratch.append(run, static_cast<std::size_t>(p - run));
      p = read_escape(p + 1, end, scratch, problem);
      if (p == nullptr) return nullptr;
      run = p;
    } else if (c < 0x20) {
      problem = {p, fmt::format("invalid string: control character U+{:04X} must be escaped", c)};
      return nullptr;
    } else {
      // Only bytes of 0x80 and above get here, as the skip stops at nothing else that isn't
      // handled above.
      p = skip_utf8_sequence(p, end, problem);
      if (p == nullptr) return nullptr;
    }
    p = skip_plain_string_bytes(p, end);
  }
}

}  // namespace zolva::json_reader
