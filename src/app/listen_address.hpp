// Binding the hosted server's listener to the configured address text.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zolva {

// A numeric socket address (127.0.0.1:8080, [::1]:8080), or else host:port resolved through the
// system resolver. Errors: "invalid socket address", "invalid port value", the resolver's text,
// "could not resolve to any address".
[[nodiscard]] Result<std::vector<boost::asio::ip::tcp::endpoint>> resolve_listen_address(
    std::string_view text);

// Tries each address in order and listens on the first that binds; else the last bind error.
[[nodiscard]] Result<boost::asio::ip::tcp::acceptor> bind_listener(
    const boost::asio::any_io_executor& executor, std::string_view text);

}  // namespace zolva
