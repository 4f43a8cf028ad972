/*
 * Turns the configured address text into endpoints and then into a listening socket. bind_listener
 * gets its candidates from resolve_listen_address, which asks the system resolver only when
 * parse_numeric finds no literal address. Both routes read the port through parse_port, and
 * failures travel back as error text in the Result.
 */
#include "app/listen_address.hpp"

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <netdb.h>
#include <optional>
#include <string>

namespace zolva {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// The whole text must be a number that fits 16 bits: "80x" stops early and "65536" is out of
// range, so both give nothing, while "0" passes.
std::optional<std::uint16_t> parse_port(std::string_view digits) {
  std::uint16_t port = 0;
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

// 1.2.3.4:80 or [v6]:80, with nothing resolved.
std::optional<tcp::endpoint> parse_numeric(std::string_view text) {
  std::string_view host;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    // For "[::1]:8080" close is 4, so the host is "::1" and the port text starts at 6.
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v6(std::string(host), ec);
    const auto port = parse_port(port_text);
    if (ec || !port) return std::nullopt;
    return tcp::endpoint(address, *port);
  }
  const std::size_t colon = text.find(':');
  // A second colon means an unbracketed IPv6 address, which is left to the resolver path.
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  boost::system::error_code ec;
  const auto address = asio::ip::make_address_v4(std::string(text.substr(0, colon)), ec);
  const auto port = parse_port(text.substr(colon + 1));
  if (ec || !port) return std::nullopt;
  return tcp::endpoint(address, *port);
}

std::string os_error_text(const boost::system::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

}  // namespace

Result<std::vector<tcp::endpoint>> resolve_listen_address(std::string_view text) {
  if (auto endpoint = parse_numeric(text)) return std::vector<tcp::endpoint>{*endpoint};
  // Splitting at the last colon keeps the host's own colons: "::1:80" gives "::1" and 80.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid socket address");
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return fail("invalid port value");
  std::string host(text.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }

  // The zeroed family admits IPv4 and IPv6; the socket type avoids repeated entries for other
  // types.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    return fail(fmt::format("failed to lookup address information: {}", ::gai_strerror(status)));
  }
  std::vector<tcp::endpoint> endpoints;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    tcp::endpoint endpoint;
    if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6) {
      // The copy also sets the family, which port() and protocol() rely on. The port must come
      // after it, as the copy overwrites the whole address and no service was given to the
      // resolver.
      std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
      endpoint.port(*port);
      endpoints.push_back(endpoint);
    }
  }
  ::freeaddrinfo(found);
  if (endpoints.empty()) return fail("could not resolve to any address");
  return endpoints;
}

Result<tcp::acceptor> bind_listener(const asio::any_io_executor& executor, std::string_view text) {
  auto endpoints = resolve_listen_address(text);
  if (!endpoints) return fail(std::move(endpoints.error()));
  boost::system::error_code last_error;
  for (const tcp::endpoint& endpoint : *endpoints) {
    // A new acceptor for each address; a failed one closes as it leaves scope.
    tcp::acceptor acceptor(executor);
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the ones before succeeded, so ec keeps the first failure.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
    last_error = ec;
  }
  // The endpoint list is never empty here, so last_error holds a real failure.
  return fail(os_error_text(last_error));
}

}  // namespace zolva
