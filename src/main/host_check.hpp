// The Host check of the hosted MCP endpoint (protection against DNS rebinding).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolva {

struct Authority {
  std::string host;  // without the brackets of an IPv6 literal
  std::optional<std::uint16_t> port;
};

// host [":" port], where host is a registered name, an IPv4 address or a bracketed IPv6 literal.
[[nodiscard]] std::optional<Authority> parse_authority(std::string_view text);

struct HttpRefusal {
  unsigned status = 0;
  std::string body;
};

// `host` is the Host header, or else the authority of the request target; absent when neither.
// An empty allowed list lets every well-formed Host through.
[[nodiscard]] std::optional<HttpRefusal> check_host(std::optional<std::string_view> host,
                                                    const std::vector<std::string>& allowed);

}  // namespace zolva
