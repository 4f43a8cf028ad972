/*
 * Decides whether a request's Host may be served, giving either nothing or the refusal to send.
 * The allowed list and the header go through the same parse_authority, so both sides are compared
 * as host and optional port. Malformed headers get 400 even when any host is allowed; a
 * well-formed host that matches no entry gets 403.
 */
#include "mcp/host_check.hpp"

#include <charconv>
#include <utility>

#include "common/hex.hpp"
#include "common/text.hpp"

namespace zolva {
namespace {

bool is_visible_ascii_or_tab(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!(byte == '\t' || (byte >= 0x20 && byte < 0x7f))) return false;
  }
  return true;
}

bool is_reg_name_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '%':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

// For "[::1]:8080" the closing bracket is at 4, the host is "::1" and the rest ":8080". Without
// brackets the first colon ends the host, so a bare "::1" has an empty host and is refused.
std::optional<Authority> parse_authority(std::string_view text) {
  Authority authority;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // A closing bracket at 1 means "[]", an empty literal.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    const std::string_view literal = text.substr(1, close - 1);
    for (const char c : literal) {
      if (!(hex_digit_value(c) >= 0 || c == ':' || c == '.')) return std::nullopt;
    }
    authority.host = literal;
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else {
    const std::size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
      if (!is_reg_name_char(c)) return std::nullopt;
    }
    authority.host = host;
    rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
  }
  // The rest is empty or starts with a colon here, so dropping one character leaves the digits. A
  // colon with nothing after it, as in "localhost:", counts as no port.
  if (!rest.empty()) {
    const std::string_view digits = rest.substr(1);
    if (!digits.empty()) {
      std::uint16_t port = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      // Both tests are needed: 65536 overflows and sets ec, while "80a" parses as 80 and is caught
      // by the end pointer.
      if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
      authority.port = port;
    }
  }
  return authority;
}

AllowedHosts parse_allowed_hosts(const std::vector<std::string>& raw_list) {
  AllowedHosts allowed;
  // Decided by the list as given: a list of unparsable entries only still refuses every Host.
  allowed.any = raw_list.empty();
  allowed.entries.reserve(raw_list.size());
  for (const std::string& entry_text : raw_list) {
    // An entry that does not parse is dropped without an error.
    if (std::optional<Authority> entry = parse_authority(entry_text)) {
      allowed.entries.push_back(std::move(*entry));
    }
  }
  return allowed;
}

std::optional<HttpRefusal> check_host_against(std::optional<std::string_view> host,
                                              const AllowedHosts& allowed) {
  // The order matters: the host is parsed before allowed.any is looked at, so an empty list still
  // refuses a malformed Host.
  if (!host) return HttpRefusal{400, "Bad Request: missing Host header"};
  if (!is_visible_ascii_or_tab(*host)) {
    return HttpRefusal{400, "Bad Request: Invalid Host header encoding"};
  }
  const std::optional<Authority> request = parse_authority(*host);
  if (!request) return HttpRefusal{400, "Bad Request: Invalid Host header"};
  if (allowed.any) return std::nullopt;
  for (const Authority& entry : allowed.entries) {
    if (!ascii_iequals(entry.host, request->host)) continue;
    // An entry without a port matches every port, so "localhost" admits "LOCALHOST:9000". An entry
    // "localhost:8080" needs that very port, and a Host of plain "localhost" does not match it, as
    // no default port is filled in.
    if (!entry.port || entry.port == request->port) return std::nullopt;
  }
  return HttpRefusal{403, "Forbidden: Host header is not allowed"};
}

std::optional<HttpRefusal> check_host(std::optional<std::string_view> host,
                                      const std::vector<std::string>& allowed) {
  return check_host_against(host, parse_allowed_hosts(allowed));
}

}  // namespace zolva
