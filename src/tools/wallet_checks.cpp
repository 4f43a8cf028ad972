/*
 * Tests the signer before the chain connection, so that a missing wallet is the error reported
 * when both are absent.
 */
#include "tools/wallet_checks.hpp"

#include "mcp/mcp_server.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

Result<const ChainContext*> connected_wallet(const McpServer& server) {
  if (!server.config.signer) return fail(no_wallet_message(server));
  if (!server.chain) return fail(not_connected_message);
  // Points into the server itself, so the pointer must not outlive it.
  return &*server.chain;
}

}  // namespace zolva::tools
