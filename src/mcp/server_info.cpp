/*
 * Builds what the server says about itself at initialize and at server/discover. Both results
 * share the capabilities, the server info and the instructions, so a change to one of those
 * helpers shows in both answers. The instructions are a common base plus one of two addenda,
 * chosen by whether an HTTP address is configured.
 */
#include "mcp/server_info.hpp"

#include "common/build_settings.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/protocol_revision.hpp"

namespace zolva {
namespace {

constexpr std::string_view base_instructions =
    "Zolva is a prediction market exchange. Markets ask whether the BTC price goes Up or Down over "
    "a period (5m to 1 day). Outcome tokens trade between 0.0025 and 0.9975 USDC and a winning "
    "token pays 1 USDC. The exchange runs on the Sepolia testnet with test USDC.";

// Both addenda start with a space because they are appended directly to the base text, which ends
// in a full stop.
constexpr std::string_view local_addendum =
    " Before the first trade check get_wallet and run approve_trading if it is not ready. Confirm "
    "with the user before placing orders, closing positions or sending transactions.";

// Ends inside an open parenthesis; server_instructions appends the page URL and the closing ")."
// to it.
constexpr std::string_view hosted_addendum_start =
    " This hosted server is read-only: markets, order books, trades, and positions and stats of "
    "any wallet address. To trade, the user installs the local server with their own wallet key "
    "(npx -y @zolva/mcp, see ";

OrderedJson capabilities() {
  OrderedJson caps = OrderedJson::object();
  // An empty object announces tool support without any optional tool features.
  caps["tools"] = OrderedJson::object();
  return caps;
}

}  // namespace

std::string server_instructions(const McpServer& server) {
  std::string text(base_instructions);
  if (server.config.http_addr) {
    text += hosted_addendum_start;
    text += build::mcp_page_url;
    text += ").";
  } else {
    text += local_addendum;
  }
  return text;
}

OrderedJson server_info_object() {
  OrderedJson info = OrderedJson::object();
  info["name"] = server_name;
  info["version"] = build::server_version;
  return info;
}

OrderedJson initialize_result(const McpServer& server, std::string_view revision) {
  OrderedJson result = OrderedJson::object();
  result["protocolVersion"] = revision;
  result["capabilities"] = capabilities();
  result["serverInfo"] = server_info_object();
  result["instructions"] = server_instructions(server);
  return result;
}

OrderedJson discover_result(const McpServer& server) {
  OrderedJson result = OrderedJson::object();
  result["resultType"] = "complete";
  OrderedJson meta = OrderedJson::object();
  // Here the server info goes under a namespaced _meta key, while initialize_result has it as a
  // top-level field.
  meta[meta_server_info_key] = server_info_object();
  result["_meta"] = std::move(meta);
  OrderedJson versions = OrderedJson::array();
  // Lists the whole table, the stateless revision included, although negotiate_revision never
  // answers with that one.
  for (std::string_view revision : known_revisions) versions.push_back(revision);
  result["supportedVersions"] = std::move(versions);
  result["capabilities"] = capabilities();
  result["instructions"] = server_instructions(server);
  return result;
}

}  // namespace zolva
