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

// The allowed list, parsed once when the server starts.
struct AllowedHosts {
  bool any = false;               // the list is empty: every well-formed Host passes
  std::vector<Authority> entries;  // the list's entries that parse; the others match nothing
};

[[nodiscard]] AllowedHosts parse_allowed_hosts(const std::vector<std::string>& raw_list);

// `host` is the Host header, or else the authority of the request target; absent when neither.
[[nodiscard]] std::optional<HttpRefusal> check_host_against(std::optional<std::string_view> host,
                                                            const AllowedHosts& allowed);
// The same, parsing the list on each call. An empty list lets every well-formed Host through.
[[nodiscard]] std::optional<HttpRefusal> check_host(std::optional<std::string_view> host,
                                                    const std::vector<std::string>& allowed);

}  // namespace zolva
