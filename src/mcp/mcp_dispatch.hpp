// Answers MCP requests: the method table shared by the stdio and the HTTP transports.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "mcp/jsonrpc.hpp"

namespace zolva {

struct McpServer;

// Answers one request; yields the whole JSON-RPC answer text. Never fails: errors, a handler
// that throws included, are JSON-RPC errors.
[[nodiscard]] boost::asio::awaitable<std::string> answer_request(
    std::shared_ptr<const McpServer> server, JsonRpcMessage request);

// The parts of answer_request that need no waiting, for the stdio handshake: initialize and the
// requests allowed before it.
[[nodiscard]] std::string answer_initialize(const McpServer& server, const JsonRpcMessage& request);
[[nodiscard]] bool allowed_before_initialize(const JsonRpcMessage& request);

}  // namespace zolva
