// Host parsing and serialisation for the URL parser.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/url.hpp"

namespace zolva::url_detail {

struct ParsedHost {
  UrlHostKind kind = UrlHostKind::empty;
  std::string text;  // serialised form
};

// The host parser: `opaque` for non-special schemes. `input` is not empty unless `opaque`.
[[nodiscard]] Result<ParsedHost> parse_host(std::string_view input, bool opaque);

}  // namespace zolva::url_detail
