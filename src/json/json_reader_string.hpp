// Reading the body of a JSON string literal: escapes decoded, UTF-8 checked.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/json_reader_problem.hpp"

namespace zolva::json_reader {

// Moves past the bytes at `p` that a string holds as they are: printable ASCII other than
// '"' and the backslash. Eight bytes at a time while there are eight.
[[nodiscard]] inline const char* skip_plain_string_bytes(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    while (end - p >= 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, p, 8);
      // Sets the high bit of each byte below 0x20, quote, backslash or byte of 0x80 and above.
      // A borrow out of such a byte may also mark later ones: only the lowest mark is exact.
      const std::uint64_t quotes = bytes ^ (ones * '"');
      const std::uint64_t backslashes = bytes ^ (ones * '\\');
      const std::uint64_t marks = (((bytes - ones * 0x20) & ~bytes) | ((quotes - ones) & ~quotes) |
                                   ((backslashes - ones) & ~backslashes) | bytes) &
                                  highs;
      if (marks != 0) return p + std::countr_zero(marks) / 8;
      p += 8;
    }
  }
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++p;
  }
  return p;
}

// The rest of read_string_body after the first run of plain bytes, [begin, stop), when that
// run does not end the string.
[[nodiscard]] const char* read_string_rest(const char* begin, const char* stop, const char* end,
                                           std::string& scratch, std::string_view& content,
                                           ReadProblem& problem);

// Reads the string whose opening quote is just before `p`. Its content is set to a view of the
// text when the string has no escapes, else to a view of `scratch`, which then holds the
// decoded content. Returns the position after the closing quote, or null with `problem` set:
// control characters U+0000..U+001F must be escaped, the bytes must be well-formed UTF-8, and
// \u escapes of surrogates must come in high-low pairs.
[[nodiscard]] inline const char* read_string_body(const char* p, const char* end,
                                                  std::string& scratch, std::string_view& content,
                                                  ReadProblem& problem) {
  const char* stop = skip_plain_string_bytes(p, end);
  if (stop != end && *stop == '"') {  // the common case: no escapes, ASCII only
    content = std::string_view(p, static_cast<std::size_t>(stop - p));
    return stop + 1;
  }
  return read_string_rest(p, stop, end, scratch, content, problem);
}

}  // namespace zolva::json_reader
