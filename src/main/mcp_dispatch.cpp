/*
 * Turns one parsed JSON-RPC request into the complete text of its answer. answer_request first
 * settles whether the request is stateless, from its own meta or from the session's revision, and
 * that flag decides which members lead most results. Results are largely assembled as JSON text
 * rather than as a tree, and tools/call goes on to the route found in the server's router.
 * Refusals become error_response texts, so a caller gets one string to send either way.
 */
#include "main/mcp_dispatch.hpp"

#include <utility>

#include "common/build_settings.hpp"
#include "main/mcp_server.hpp"
#include "main/protocol_revision.hpp"
#include "main/server_info.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;

// Members that lead a result under the stateless revision, in their fixed order.
struct ResultHead {
  bool stateless = false;
  const char* cache_scope = nullptr;  // with "ttlMs": 0 when set
};

// Leaves the object open and, when stateless, ends in a comma, so the caller must append at least
// one member and then the closing brace. With scope "public" the text is
// {"resultType":"complete","ttlMs":0,"cacheScope":"public", while a session that is not stateless
// gets the brace alone, whatever the scope. The scope is pasted in unescaped, so it has to be a
// plain literal.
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

// A result whose own members are given as compact JSON text (without braces).
std::string result_text(const ResultHead& head, std::string_view members) {
  std::string out;
  append_head(out, head);
  out += members;
  out += '}';
  return out;
}

// Joins the record texts kept in the routes, and reserves an estimate up front to spare regrowth.
// Sorting makes the same set of tools give the same text. The pointers lead into the router, which
// must not change until the text is built.
std::string tools_list_result(const McpServer& server, const ResultHead& head) {
  const auto routes = server.tool_router.sorted_routes();
  std::size_t size = 64;
  for (const ToolRoute* route : routes) size += route->record_json.size() + 1;
  std::string out;
  out.reserve(size);
  append_head(out, head);
  out += R"("tools":[)";
  for (std::size_t i = 0; i < routes.size(); ++i) {
    if (i != 0) out += ',';
    out += routes[i]->record_json;
  }
  out += "]}";
  return out;
}

// A tool that failed still yields a JSON-RPC result, told apart by isError. The literals put no
// quotes around the text, because append_json_string supplies them with the escaping.
std::string tool_call_result(const ResultHead& head, const ToolOutcome& outcome) {
  std::string out;
  out.reserve(outcome.text.size() + 96);
  append_head(out, head);
  out += R"("content":[{"type":"text","text":)";
  append_json_string(out, outcome.text);
  out += outcome.is_error ? R"(}],"isError":true})" : R"(}],"isError":false})";
  return out;
}

std::string discover_text(const McpServer& server) {
  OrderedJson result = OrderedJson::object();
  result["resultType"] = "complete";
  OrderedJson info = OrderedJson::object();
  info["name"] = server_name;
  info["version"] = build::server_version;
  OrderedJson meta = OrderedJson::object();
  meta[meta_server_info_key] = std::move(info);
  result["_meta"] = std::move(meta);
  // These members follow resultType and _meta because they are inserted last. The object is a
  // named local since items() refers to it throughout the loop.
  OrderedJson own_members = discover_result(server);
  for (auto& [key, value] : own_members.items()) result[key] = std::move(value);
  return to_compact_json(result);
}

// The request may be a reference because answer_request keeps it in its own coroutine frame while
// it awaits this call. The server is held by shared pointer, so the route, which points into its
// router, stays valid until the tool has finished.
asio::awaitable<std::string> call_tool(std::shared_ptr<const McpServer> server,
                                       const JsonRpcMessage& request, ResultHead head) {
  const Json& params = request.params;
  const auto name = params.is_object() ? params.find("name") : params.end();
  if (!params.is_object() || name == params.end() || !name->is_string()) {
    co_return error_response(request.id, invalid_params_code,
                             "Invalid params: missing field `name`");
  }
  const ToolRoute* route = server->tool_router.find(name->get_ref<const std::string&>());
  if (route == nullptr) {
    co_return error_response(request.id, invalid_params_code, "tool not found");
  }
  // A missing or null `arguments` reaches the tool as an absent value; an array, string or number
  // is refused before the tool runs.
  std::optional<Json> arguments;
  if (const auto found = params.find("arguments"); found != params.end() && !found->is_null()) {
    if (!found->is_object()) {
      co_return error_response(request.id, invalid_params_code,
                               "Invalid params: `arguments` must be an object");
    }
    arguments = *found;
  }
  ToolOutcome outcome = co_await route->call(server, std::move(arguments));
  co_return result_response(request.id, tool_call_result(head, outcome));
}

}  // namespace

// Apart from the two named methods, a request passes when its own meta marks it stateless, as it
// then depends on no session. A failed meta check counts as not allowed.
bool allowed_before_initialize(const JsonRpcMessage& request) {
  if (request.method == "ping" || request.method == "server/discover") return true;
  const auto meta_check = check_request_meta(request.method, request.params);
  return meta_check.has_value() && *meta_check;
}

std::string answer_initialize(const McpServer& server, const JsonRpcMessage& request,
                              std::string_view* negotiated) {
  // Passed to the negotiation as a JSON null when the version is missing or params is not an
  // object.
  static const Json no_version;
  const Json& params = request.params;
  const auto version = params.is_object() ? params.find("protocolVersion") : params.end();
  const std::string_view revision =
      negotiate_revision(version != params.end() ? *version : no_version);
  if (negotiated != nullptr) *negotiated = revision;
  return result_response(request.id, to_compact_json(initialize_result(server, revision)));
}

asio::awaitable<std::string> answer_request(std::shared_ptr<const McpServer> server,
                                            JsonRpcMessage request, std::string session_revision) {
  const std::string& method = request.method;
  // Handled ahead of the meta check, so no meta error can turn initialize away.
  if (method == "initialize") co_return answer_initialize(*server, request);

  const auto meta_check = check_request_meta(method, request.params);
  if (!meta_check) {
    co_return error_response(request.id, meta_check.error().code, meta_check.error().message);
  }
  // Either source is enough: a session on the stateless revision makes its requests stateless even
  // when their own meta does not.
  const bool stateless = *meta_check || session_revision == stateless_revision;
  const ResultHead plain{stateless, nullptr};

  if (method == "tools/call") co_return co_await call_tool(std::move(server), request, plain);
  if (method == "tools/list") {
    co_return result_response(request.id, tools_list_result(*server, {stateless, "public"}));
  }
  if (method == "ping") {
    // A stateless ping gets the same error as an unknown method, although
    // allowed_before_initialize lets it through.
    if (stateless) co_return error_response(request.id, method_not_found_code, method);
    co_return result_response(request.id, "{}");
  }
  if (method == "server/discover") co_return result_response(request.id, discover_text(*server));
  // This and the two resource lists answer with an empty list instead of an unknown method error.
  // Their scope shows up only in stateless results.
  if (method == "prompts/list") {
    co_return result_response(request.id, result_text({stateless, "private"}, R"("prompts":[])"));
  }
  if (method == "resources/list") {
    co_return result_response(request.id,
                              result_text({stateless, "private"}, R"("resources":[])"));
  }
  if (method == "resources/templates/list") {
    co_return result_response(request.id,
                              result_text({stateless, "private"}, R"("resourceTemplates":[])"));
  }
  if (method == "completion/complete") {
    co_return result_response(request.id, result_text(plain, R"("completion":{"values":[]})"));
  }
  // Everything else, the MCP methods this server does not offer included, is unknown here.
  co_return error_response(request.id, method_not_found_code, method);
}

}  // namespace zolva
