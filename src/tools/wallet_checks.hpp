// The checks that every tool acting for the configured wallet makes before its chain work.
#pragma once

#include "chain/chain_context.hpp"
#include "common/result.hpp"

namespace zolva {
struct McpServer;
}

namespace zolva::tools {

inline constexpr const char* not_connected_message = "wallet is not connected to the chain";

// The wallet test, then the chain test: `no_wallet_message` or "wallet is not connected to the
// chain". The read-only test, where a tool makes it, comes before and is the tool's own.
[[nodiscard]] Result<const ChainContext*> connected_wallet(const McpServer& server);

}  // namespace zolva::tools
