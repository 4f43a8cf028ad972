/*
 * Turns proxy variables, read through a caller-supplied lookup or from the process environment,
 * into one settings value, from which the proxy for a URL's scheme is then picked.
 */
#include "net/proxy_settings.hpp"

#include <cstdlib>

namespace zolva {
namespace {

std::string first_set(const EnvironmentLookup& lookup, const char* lower, const char* upper) {
  if (auto value = lookup(lower)) return std::move(*value);
  if (auto value = lookup(upper)) return std::move(*value);
  return {};
}

}  // namespace

const std::string& ProxySettings::proxy_for_scheme(std::string_view scheme) const {
  // The result is a reference, so "none" needs a string that outlives the call; the other two live
  // only as long as this object.
  static const std::string none;
  if (scheme == "http") return http_proxy;
  if (scheme == "https") return https_proxy;
  return none;
}

ProxySettings proxy_settings_from(const EnvironmentLookup& lookup) {
  ProxySettings settings;
  const std::string all = first_set(lookup, "all_proxy", "ALL_PROXY");
  settings.http_proxy = first_set(lookup, "http_proxy", "HTTP_PROXY");
  // Tests for empty, not unset: an empty http_proxy hides HTTP_PROXY yet still falls back to the
  // all-schemes value.
  if (settings.http_proxy.empty()) settings.http_proxy = all;
  settings.https_proxy = first_set(lookup, "https_proxy", "HTTPS_PROXY");
  if (settings.https_proxy.empty()) settings.https_proxy = all;
  settings.no_proxy = first_set(lookup, "no_proxy", "NO_PROXY");
  return settings;
}

ProxySettings proxy_settings_from_environment() {
  return proxy_settings_from([](const char* name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
  });
}

}  // namespace zolva
