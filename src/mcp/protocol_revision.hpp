// MCP protocol revisions and the request metadata that selects one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace zolva {

inline constexpr std::array<std::string_view, 5> known_revisions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
// The revision whose clients skip initialize and declare the revision in each request's _meta.
inline constexpr std::string_view stateless_revision = "2026-07-28";
inline constexpr std::string_view newest_negotiable_revision = "2025-11-25";

inline constexpr const char* meta_protocol_version_key = "io.modelcontextprotocol/protocolVersion";
inline constexpr const char* meta_client_capabilities_key =
    "io.modelcontextprotocol/clientCapabilities";
inline constexpr const char* meta_server_info_key = "io.modelcontextprotocol/serverInfo";

// The revision an initialize request is answered with.
[[nodiscard]] std::string_view negotiate_revision(const Json& requested);

struct JsonRpcError {
  int code = 0;
  std::string message;
};

// Whether a request (other than initialize) runs under the stateless revision, or the metadata
// error that refuses it.
[[nodiscard]] std::expected<bool, JsonRpcError> check_request_meta(std::string_view method,
                                                                   const Json& params);

}  // namespace zolva
