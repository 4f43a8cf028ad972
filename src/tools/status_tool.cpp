// get_status: three health probes of the data API, sent at the same time and each reported on
// its own, so that silent services cost one request time-out in all. The tool itself never fails.
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <iterator>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "mcp/mcp_server.hpp"
#include "net/http_client.hpp"
#include "net/http_status.hpp"
#include "tools/handlers.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

namespace {

struct Probe {
  std::string_view name;
  std::string_view path;
};

constexpr Probe status_probes[] = {
    {"api", "/health"},
    {"settlement", "/health/settlement"},
    {"live_trades", "/health/trades-live"},
};
static_assert(std::size(status_probes) == 3, "get_status awaits exactly three probes at once");

Json unreachable(std::string_view reason) {
  Json result = Json::object();
  result["healthy"] = false;
  result["error"] = "unreachable: " + std::string(reason);
  return result;
}

// A plain GET: no query and no headers of its own. Any status counts as an answer, and the status
// alone decides health; the body is shown when it is JSON. A body that cannot be read (cut off,
// or over the client's cap) leaves the details null.
boost::asio::awaitable<Json> run_probe(const HttpClient& http, std::string url) {
  auto response = co_await http.get(std::move(url), HttpHeaders(), Redirects::follow);
  if (!response) {
    if (response.error().stage == HttpFailureStage::sending) {
      co_return unreachable(response.error().message);
    }
    // The head arrived but the body could not be read: the status still decides.
    Json result = Json::object();
    result["healthy"] = is_success_status(response.error().status);
    result["details"] = nullptr;
    co_return result;
  }
  Json result = Json::object();
  result["healthy"] = is_success_status(response->status);
  auto details = parse_json(response->body, max_response_json_values);
  result["details"] = details ? std::move(*details) : Json(nullptr);
  co_return result;
}

}  // namespace

ToolAnswer get_status(const McpServer& server) {
  using namespace boost::asio::experimental::awaitable_operators;
  const auto probe = [&server](const Probe& what) {
    return run_probe(*server.http, server.config.api_url + std::string(what.path));
  };
  auto [api, settlement, live_trades] =
      co_await (probe(status_probes[0]) && probe(status_probes[1]) && probe(status_probes[2]));
  Json report = Json::object();
  report[std::string(status_probes[0].name)] = std::move(api);
  report[std::string(status_probes[1].name)] = std::move(settlement);
  report[std::string(status_probes[2].name)] = std::move(live_trades);
  co_return answer_json(report);
}

}  // namespace zolva::tools
