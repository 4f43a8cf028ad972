/*
 * Picks the revision that answers an initialize request, and decides from a request's _meta
 * whether it runs under the stateless revision. Both rest on the known_revisions table, but an
 * unknown revision is replaced at initialize and refused in _meta. The _meta check validates the
 * version first, so its later steps can read it as a string.
 */
#include "mcp/protocol_revision.hpp"

#include <algorithm>

#include "mcp/jsonrpc.hpp"

namespace zolva {
namespace {

bool is_known(std::string_view revision) {
  return std::find(known_revisions.begin(), known_revisions.end(), revision) !=
         known_revisions.end();
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::string_view negotiate_revision(const Json& requested) {
  if (requested.is_string()) {
    const auto& text = requested.get_ref<const std::string&>();
    // The stateless revision is in the table too, but it is never negotiated: asking for it yields
    // the newest negotiable one, as an unknown or non-string value does.
    if (text != stateless_revision && is_known(text)) {
      // Returns the table's own view, because a view of text would depend on the caller's JSON
      // staying alive.
      return *std::find(known_revisions.begin(), known_revisions.end(), text);
    }
  }
  return newest_negotiable_revision;
}

std::expected<bool, JsonRpcError> check_request_meta(std::string_view method, const Json& params) {
  const Json* meta = member(params, "_meta");
  const Json* version = meta ? member(*meta, meta_protocol_version_key) : nullptr;
  if (version && !(version->is_string() && is_known(version->get_ref<const std::string&>()))) {
    return std::unexpected(JsonRpcError{-32022, "Unsupported protocol version"});
  }
  // server/discover must carry the stateless fields even when it names no version, so a missing
  // version is reported below only for that method.
  const bool stateless = method == "server/discover" ||
                         (version && version->get_ref<const std::string&>() == stateless_revision);
  if (!stateless) return false;

  std::string missing;
  if (!version) missing = meta_protocol_version_key;
  const Json* capabilities = meta ? member(*meta, meta_client_capabilities_key) : nullptr;
  if (!capabilities || !capabilities->is_object()) {
    if (!missing.empty()) missing += ", ";
    missing += meta_client_capabilities_key;
  }
  if (!missing.empty()) {
    return std::unexpected(JsonRpcError{
        invalid_params_code,
        "Invalid params: request _meta is missing or has malformed required fields: " + missing});
  }
  return true;
}

}  // namespace zolva
