// What a redirect's Location header says about where the redirect leads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolva {

// The value of a response header line if it is a Location header, as curl takes it: the text
// after the colon without the blanks (space, tab, CR, LF, VT, FF) around it. nullopt for any
// other header line.
[[nodiscard]] std::optional<std::string_view> location_header_value(std::string_view header_line);

// The scheme that `location` names, in lower case: letters, digits, "+", "-" and "." after a
// letter, then ":". nullopt for a location without a scheme (a path, a query, or "//" and a
// host), which keeps the scheme of the URL it is resolved against.
[[nodiscard]] std::optional<std::string> location_scheme(std::string_view location);

}  // namespace zolva
