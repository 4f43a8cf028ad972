/*
 * Routes a decoded request to its method and returns the whole JSON-RPC answer as text.
 * answer_request owns the request and passes it by reference to dispatch, which answers initialize
 * first, then checks the request's metadata to learn whether the stateless revision applies, and
 * only then looks at the other methods. Results are assembled by appending JSON pieces to a
 * string, so each helper must close exactly the braces that earlier pieces opened. Errors take the
 * request's id, which therefore must not be moved out on the way.
 */
#include "mcp/mcp_dispatch.hpp"

#include <utility>

#include "mcp/mcp_server.hpp"
#include "mcp/protocol_revision.hpp"
#include "mcp/server_info.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;

// Members that lead a result under the stateless revision, in their fixed order.
struct ResultHead {
  bool stateless = false;
  const char* cache_scope = nullptr;  // with "ttlMs": 0 when set
};

// Opens the result object and leaves it open. Every member written here ends in a comma, so the
// caller must add at least one member of its own.
void append_head(std::string& out, const ResultHead& head) {
  out += '{';
  if (!head.stateless) return;
  out += R"("resultType":"complete",)";
  if (head.cache_scope != nullptr) {
    out += R"("ttlMs":0,"cacheScope":")";
    out += head.cache_scope;
    out += "\",";
  }
}

// The whole answer for a result whose own members are given as compact JSON text (without
// braces).
std::string result_text(const Json& id, const ResultHead& head, std::string_view members) {
  std::string out;
  out.reserve(members.size() + 128);
  start_result_response(out, id);
  append_head(out, head);
  out += members;
  // The first brace closes the result, the second the envelope.
  out += "}}";
  return out;
}

// The whole answer for a result given as a JSON value.
std::string value_result(const Json& id, const OrderedJson& result) {
  // Writes no head: the value must already hold every member of the result. The ordered type keeps
  // them in the order they were added.
  std::string out;
  start_result_response(out, id);
  append_compact_json(out, result);
  out += '}';
  return out;
}

std::string tools_list_result(const Json& id, const McpServer& server, const ResultHead& head) {
  // Spliced in as text between the brackets, so it must be the list's elements separated by
  // commas, without brackets of their own.
  const std::string& tools = server.tool_router.list_json();
  std::string out;
  out.reserve(tools.size() + 160);
  start_result_response(out, id);
  append_head(out, head);
  out += R"("tools":[)";
  out += tools;
  out += "]}}";
  return out;
}

std::string tool_call_result(const Json& id, const ResultHead& head, const ToolOutcome& outcome) {
  std::string out;
  out.reserve(outcome.text.size() + 160);
  start_result_response(out, id);
  append_head(out, head);
  out += R"("content":[{"type":"text","text":)";
  append_json_string(out, outcome.text);
  // Closes the text item, the content array, the result and the envelope, in that order. A tool
  // that fails is still a result, marked by `isError`, and not a JSON-RPC error.
  out += outcome.is_error ? R"(}],"isError":true}})" : R"(}],"isError":false}})";
  return out;
}

// `request` lives in the caller's frame for the whole call; its arguments are moved out.
asio::awaitable<std::string> call_tool(std::shared_ptr<const McpServer> server,
                                       JsonRpcMessage& request, ResultHead head) {
  Json& params = request.params;
  const auto name = params.is_object() ? params.find("name") : params.end();
  // The object test comes first, so `name` is dereferenced only when it came from a real lookup.
  // Array or null params end up here as well.
  if (!params.is_object() || name == params.end() || !name->is_string()) {
    co_return error_response(request.id, invalid_params_code,
                             "Invalid params: missing field `name`");
  }
  const ToolRoute* route = server->tool_router.find(name->get_ref<const std::string&>());
  if (route == nullptr) {
    co_return error_response(request.id, invalid_params_code, "tool not found");
  }
  std::optional<Json> arguments;
  // A null `arguments` is treated like a missing one: the tool gets an empty optional.
  if (const auto found = params.find("arguments"); found != params.end() && !found->is_null()) {
    if (!found->is_object()) {
      co_return error_response(request.id, invalid_params_code,
                               "Invalid params: `arguments` must be an object");
    }
    // Only the arguments leave the request; its id is still needed for the answer after the tool
    // has run.
    arguments = std::move(*found);
  }
  ToolOutcome outcome = co_await route->call(std::move(server), std::move(arguments));
  co_return tool_call_result(request.id, head, outcome);
}

asio::awaitable<std::string> dispatch(std::shared_ptr<const McpServer> server,
                                      JsonRpcMessage& request) {
  const std::string& method = request.method;
  // Handled before the metadata check, because initialize negotiates its revision from its own
  // `protocolVersion` parameter.
  if (method == "initialize") co_return answer_initialize(*server, request);

  const auto meta_check = check_request_meta(method, request.params);
  if (!meta_check) {
    co_return error_response(request.id, meta_check.error().code, meta_check.error().message);
  }
  // The check has two outcomes: an error to send back, or a flag that selects the result head and,
  // for ping, whether the method exists at all.
  const bool stateless = *meta_check;
  const ResultHead plain{stateless, nullptr};

  if (method == "tools/call") co_return co_await call_tool(std::move(server), request, plain);
  if (method == "tools/list") {
    co_return tools_list_result(request.id, *server, {stateless, "public"});
  }
  if (method == "ping") {
    if (stateless) co_return error_response(request.id, method_not_found_code, method);
    co_return result_response(request.id, "{}");
  }
  // Gets no head from here, under either revision; discover_result supplies the whole result.
  if (method == "server/discover") co_return value_result(request.id, discover_result(*server));
  if (method == "prompts/list") {
    co_return result_text(request.id, {stateless, "private"}, R"("prompts":[])");
  }
  if (method == "resources/list") {
    co_return result_text(request.id, {stateless, "private"}, R"("resources":[])");
  }
  if (method == "resources/templates/list") {
    co_return result_text(request.id, {stateless, "private"}, R"("resourceTemplates":[])");
  }
  if (method == "completion/complete") {
    co_return result_text(request.id, plain, R"("completion":{"values":[]})");
  }
  // Everything else, the MCP methods this server does not offer included, is unknown here.
  co_return error_response(request.id, method_not_found_code, method);
}

}  // namespace

// Tells whether a request may be served without a handshake. Ping and discovery always may; others
// only when their metadata is valid and selects the stateless revision. Invalid metadata gives
// false here, not an error.
bool allowed_before_initialize(const JsonRpcMessage& request) {
  if (request.method == "ping" || request.method == "server/discover") return true;
  const auto meta_check = check_request_meta(request.method, request.params);
  return meta_check.has_value() && *meta_check;
}

std::string answer_initialize(const McpServer& server, const JsonRpcMessage& request) {
  // Stands in for a missing `protocolVersion`, so negotiate_revision sees null both for an absent
  // member and for params that are not an object.
  static const Json no_version;
  const Json& params = request.params;
  const auto version = params.is_object() ? params.find("protocolVersion") : params.end();
  const std::string_view revision =
      negotiate_revision(version != params.end() ? *version : no_version);
  return value_result(request.id, initialize_result(server, revision));
}

asio::awaitable<std::string> answer_request(std::shared_ptr<const McpServer> server,
                                            JsonRpcMessage request) {
  // A handler that throws is answered here, so that no transport has to guard against it.
  std::string answer;
  bool failed = false;
  try {
    // The request stays in this frame and is lent to dispatch, so its id is still at hand if a
    // handler throws.
    answer = co_await dispatch(std::move(server), request);
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) answer = error_response(request.id, internal_error_code, "Internal error");
  co_return answer;
}

}  // namespace zolva
