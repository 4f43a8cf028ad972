// MCP over standard input and output: one JSON-RPC message per line.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>

#include "common/error_chain.hpp"
#include "net/runtime.hpp"

namespace zolva {

struct McpServer;

// Runs the initialize handshake, then serves requests concurrently until standard input ends
// and every running request has been answered. Requests are spread over the pool.
// Fails when the handshake does.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErrorChain>> serve_stdio(
    std::shared_ptr<const McpServer> server, ExecutorPool executors);

}  // namespace zolva
