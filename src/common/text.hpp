// Text helpers shared by configuration, decoding and the tools.
#pragma once

#include <string>
#include <string_view>

namespace zolva {

// Removes characters with the Unicode White_Space property from both ends (UTF-8 input).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// 'A'..'Z' to 'a'..'z'; every other byte unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] bool is_valid_utf8(std::string_view text);
// Replaces each invalid UTF-8 sequence by U+FFFD (maximal subparts, as WHATWG decoders do).
[[nodiscard]] std::string to_utf8_lossy(std::string_view bytes);

}  // namespace zolva
