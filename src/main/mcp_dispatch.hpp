// Answers MCP requests: the method table shared by the stdio and the HTTP transports.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "main/jsonrpc.hpp"

namespace zolva {

struct McpServer;

// Answers one request under the session's negotiated revision (empty when the transport has no
// session); yields the whole JSON-RPC answer text. Never fails: errors are JSON-RPC errors.
[[nodiscard]] boost::asio::awaitable<std::string> answer_request(
    std::shared_ptr<const McpServer> server, JsonRpcMessage request, std::string session_revision);

// The parts of answer_request that need no waiting, for the stdio handshake: initialize and the
// requests allowed before it. Yields nothing for methods that must wait for initialize.
[[nodiscard]] std::string answer_initialize(const McpServer& server, const JsonRpcMessage& request,
                                            std::string_view* negotiated = nullptr);
[[nodiscard]] bool allowed_before_initialize(const JsonRpcMessage& request);

}  // namespace zolva
