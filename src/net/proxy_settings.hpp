// Proxy choice from the environment, the way curl and most HTTP clients read it.
//
// For http URLs: http_proxy or HTTP_PROXY, else all_proxy or ALL_PROXY. For https URLs:
// https_proxy or HTTPS_PROXY, else all_proxy or ALL_PROXY. no_proxy or NO_PROXY lists the hosts
// that are reached directly. When both spellings of a variable are set, the lower-case one counts
// (even when it is empty). curl itself ignores the upper-case HTTP_PROXY, so the client passes
// the chosen proxy to curl explicitly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zolva {

struct ProxySettings {
  std::string http_proxy;   // empty: none
  std::string https_proxy;  // empty: none
  std::string no_proxy;     // curl's NOPROXY list; empty: none

  // The proxy for a URL of this scheme (lower case): "" when none.
  [[nodiscard]] const std::string& proxy_for_scheme(std::string_view scheme) const;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

[[nodiscard]] ProxySettings proxy_settings_from(const EnvironmentLookup& lookup);
// Reads the process environment.
[[nodiscard]] ProxySettings proxy_settings_from_environment();

}  // namespace zolva
