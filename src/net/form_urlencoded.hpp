// application/x-www-form-urlencoded query text and URLs with query pairs appended.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zolva {

// Name and value pairs of a query, in the order they are sent.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// "name=value" pairs joined by "&". A blank becomes "+"; ASCII letters, digits and * - . _ stay;
// every other byte becomes %XX with upper-case hexadecimal digits. Empty pairs give "".
[[nodiscard]] std::string form_urlencode(const QueryPairs& pairs);

// Appends the encoded pairs to `out` (no separator before the first pair).
void append_form_urlencoded(std::string& out, const QueryPairs& pairs);

// `url` with the pairs appended to its query: after "?" when it has no query yet, after "&"
// when it has a non-empty one, and before any "#" fragment. No pairs leave the URL unchanged.
[[nodiscard]] std::string url_with_query(std::string_view url, const QueryPairs& pairs);

}  // namespace zolva
