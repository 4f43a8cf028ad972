/*
 * Classifies a parsed JSON value as a request, notification or response, and writes answers as
 * text. decode_message moves the parts it needs out of the value. The writers build on one shared
 * envelope start and append to a string, so a result already in JSON form is copied in without
 * being parsed.
 */
#include "mcp/jsonrpc.hpp"

#include <fmt/format.h>

#include <utility>

namespace zolva {
namespace {

// Null is not a valid id, so a request with "id": null is refused and not taken for a
// notification.
bool is_valid_id(const Json& id) { return id.is_string() || id.is_number(); }

void append_envelope_start(std::string& out, const Json& id) {
  out += R"({"jsonrpc":"2.0","id":)";
  append_compact_json(out, id);
}

}  // namespace

Result<JsonRpcMessage> decode_message(Json value) {
  if (!value.is_object()) return fail("a JSON-RPC message must be an object");
  const auto version = value.find("jsonrpc");
  if (version == value.end() || *version != "2.0") return fail("\"jsonrpc\" must be \"2.0\"");

  JsonRpcMessage message;
  const auto id = value.find("id");
  const auto method = value.find("method");
  // A method decides the kind, whatever else the object holds; only the absence of an id makes it
  // a notification.
  if (method != value.end()) {
    if (!method->is_string()) return fail("\"method\" must be a string");
    message.method = std::move(method->get_ref<std::string&>());
    if (const auto params = value.find("params"); params != value.end()) {
      if (!params->is_object() && !params->is_array() && !params->is_null()) {
        return fail("\"params\" must be an object");
      }
      message.params = std::move(*params);
    }
    if (id == value.end()) {
      message.kind = MessageKind::notification;
      return message;
    }
    if (!is_valid_id(*id)) return fail("\"id\" must be a string or a number");
    message.kind = MessageKind::request;
    message.id = std::move(*id);
    return message;
  }
  // A response needs a usable id too, so an error response with a null id is refused.
  if (id != value.end() && is_valid_id(*id) &&
      (value.contains("result") || value.contains("error"))) {
    message.kind = MessageKind::response;
    message.id = std::move(*id);
    return message;
  }
  return fail("not a request, notification or response");
}

void start_result_response(std::string& out, const Json& id) {
  append_envelope_start(out, id);
  out += R"(,"result":)";
}

std::string result_response(const Json& id, std::string_view result_json) {
  std::string out;
  // The fixed text takes 33 characters, which leaves 15 for the id; a longer one only costs a
  // reallocation.
  out.reserve(result_json.size() + 48);
  start_result_response(out, id);
  out += result_json;
  out += '}';
  return out;
}

std::string error_response(const Json& id, int code, std::string_view message) {
  std::string out;
  append_envelope_start(out, id);
  // Doubled braces are fmt's escape for one. The "}}" below is plain text and closes both the
  // error and the envelope.
  out += fmt::format(R"(,"error":{{"code":{},"message":)", code);
  append_json_string(out, message);
  out += "}}";
  return out;
}

}  // namespace zolva
