// Hosted mode: read-only MCP over HTTP at /mcp (stateless, JSON answers) and /health.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "mcp/http_server_limits.hpp"
#include "net/runtime.hpp"

namespace zolva {

struct McpServer;

// Accepts connections on the bound listener for the life of the process, placing each
// connection on the next executor of the pool.
[[nodiscard]] boost::asio::awaitable<void> serve_http(std::shared_ptr<const McpServer> server,
                                                      boost::asio::ip::tcp::acceptor acceptor,
                                                      ExecutorPool executors, HttpServerLimits limits);

}  // namespace zolva
