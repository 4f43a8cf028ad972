// The server's identity and instructions, answered at initialize and server/discover.
#pragma once

#include <string>
#include <string_view>

#include "common/json.hpp"

namespace zolva {

struct McpServer;

inline constexpr const char* server_name = "zolva";

[[nodiscard]] std::string server_instructions(const McpServer& server);
// The initialize result: protocolVersion, capabilities, serverInfo, instructions.
[[nodiscard]] OrderedJson initialize_result(const McpServer& server, std::string_view revision);
// The server/discover result's own members (after resultType and _meta).
[[nodiscard]] OrderedJson discover_result(const McpServer& server);

}  // namespace zolva
