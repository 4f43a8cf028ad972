// Decimal floating-point text, as settings and order-book sizes are written.
#pragma once

#include <optional>
#include <string_view>

namespace zolva {

// The whole text as a double: an optional "+" or "-", then digits with an optional "." and
// fraction (at least one digit in all) and an optional exponent, or one of the words inf,
// infinity and nan in any letter case. No blanks, no hexadecimal, nothing else. Values beyond
// the double range read as infinity, tiny ones as zero, as correct rounding gives.
[[nodiscard]] std::optional<double> parse_decimal_number(std::string_view text);

}  // namespace zolva
