// The server's identity and instructions, answered at initialize and server/discover.
#pragma once

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace zolva {

struct McpServer;

inline constexpr const char* server_name = "zolva";

[[nodiscard]] std::string server_instructions(const McpServer& server);
// {"name":…,"version":…}
[[nodiscard]] OrderedJson server_info_object();
// The initialize result: protocolVersion, capabilities, serverInfo, instructions.
[[nodiscard]] OrderedJson initialize_result(const McpServer& server, std::string_view revision);
// The server/discover result: resultType, _meta (with the server info), supportedVersions,
// capabilities, instructions.
[[nodiscard]] OrderedJson discover_result(const McpServer& server);

}  // namespace zolva
