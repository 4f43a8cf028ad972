// Punycode (RFC 3492) decoding, to check the "xn--" labels of ASCII domains.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zolva::url_detail {

// The code points that `encoded` (a label without its "xn--" prefix) stands for, or absent
// when it is no valid Punycode.
[[nodiscard]] std::optional<std::vector<char32_t>> punycode_decode(std::string_view encoded);

// Whether "xn--" followed by `encoded` is an acceptable label: valid Punycode that decodes to a
// non-empty label with at least one code point outside ASCII, none of them a C1 control, a
// surrogate or a noncharacter. (Full IDNA validity needs the Unicode tables, which are not
// consulted here.)
[[nodiscard]] bool is_valid_ace_label(std::string_view encoded);

}  // namespace zolva::url_detail
