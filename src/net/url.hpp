// Absolute URLs parsed by the WHATWG URL Standard's basic URL parser (no base URL).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zolva {

enum class UrlHostKind {
  domain,  // ASCII, lower-case
  ipv4,    // dotted decimal
  ipv6,    // compressed, lower-case, inside brackets
  opaque,  // host of a non-special scheme, percent-encoded
  empty,   // "" (file URLs and non-special URLs such as "foo:///x")
};

struct Url {
  std::string scheme;  // lower-case, without ":"
  std::string username;
  std::string password;
  // The serialised host: "example.org", "127.0.0.1", "[::1]". Absent for URLs such as
  // "mailto:x" or "localhost:8545" that have no authority.
  std::optional<std::string> host;
  UrlHostKind host_kind = UrlHostKind::empty;  // meaningful only when `host` is present
  std::optional<std::uint16_t> port;           // absent when not given or the scheme's default
  std::string path;  // serialised: "/a/b", "" or an opaque path such as "8545"
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  std::string href;                     // the whole URL serialised
};

// "http", "https", "ws", "wss", "ftp" and "file".
[[nodiscard]] bool is_special_scheme(std::string_view scheme);
// 80, 443, 80, 443, 21 for the special schemes with a port; absent for the others.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// Errors: "relative URL without a base", "invalid port number", "empty host",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
// "invalid international domain name" (hosts outside ASCII are not converted).
[[nodiscard]] Result<Url> parse_url(std::string_view input);

}  // namespace zolva
