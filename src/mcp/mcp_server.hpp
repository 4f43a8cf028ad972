// The one server value shared, read-only, by every request.
#pragma once

#include <memory>
#include <optional>

#include "chain/chain_context.hpp"
#include "clob/clob_client.hpp"
#include "mcp/config.hpp"
#include "mcp/tool_router.hpp"
#include "net/http_client.hpp"

namespace zolva {

struct McpServer {
  Config config;
  ClobClient clob;
  ToolRouter tool_router;
  std::shared_ptr<HttpClient> http;
  std::optional<ChainContext> chain;
};

}  // namespace zolva
