// The bounds that keep one client of the hosted server from taking more than its share.
#pragma once

#include <chrono>
#include <cstddef>

#include "mcp/jsonrpc.hpp"

namespace zolva {

inline constexpr std::size_t max_request_body = 4194304;
// A request line and header fields longer than this together are answered 431. With the
// connection cap, it bounds what waiting connections may hold.
inline constexpr std::size_t max_request_head = 16 * 1024;

struct HttpServerLimits {
  // A connection waiting for a request head (a new one, or an idle keep-alive one) is closed
  // after this long.
  std::chrono::milliseconds head_timeout{60000};
  // The body must have arrived this long after the end of its head; else 408 and a close.
  std::chrono::milliseconds body_timeout{30000};
  // An answer that cannot be written within this long closes its connection.
  std::chrono::milliseconds write_timeout{30000};
  // Connections served at once. At the cap, a new connection displaces the one that has waited
  // longest without a request in progress, or is refused with 503 when there is none. Lowered
  // at start-up to what the open-files limit allows.
  std::size_t max_connections = 10000;
  // What all connections together may hold in request bodies larger than `small_body`; a body
  // that does not fit is answered 503. Smaller bodies (every ordinary MCP request) always fit.
  std::size_t body_memory = std::size_t{64} << 20;
  std::size_t small_body = std::size_t{16} << 10;
  // Values one request body may hold (every scalar, array and object counts one).
  std::size_t max_body_values = max_message_values;
};

}  // namespace zolva
