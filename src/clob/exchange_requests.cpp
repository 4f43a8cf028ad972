/*
 * Fetches JSON from the order service over HTTP GET and turns each kind of failure into an error
 * text; exchange_get builds the URL and leaves the rest to exchange_fetch.
 */
#include "clob/exchange_requests.hpp"

#include <fmt/format.h>

#include <utility>

#include "net/http_status.hpp"

namespace zolva {

boost::asio::awaitable<Result<Json>> exchange_fetch(const HttpClient& http, std::string url, HttpHeaders headers,
                                                    Redirects redirects, std::string label) {
  auto response = co_await http.get(std::move(url), std::move(headers), redirects);
  if (!response) {
    if (response.error().stage == HttpFailureStage::sending) {
      co_return fail(fmt::format("{} request failed: {}", label, response.error().message));
    }
    co_return fail(fmt::format("bad {} response: {}", label, response.error().message));
  }
  // Parsing comes before the status check, so a 502 with an HTML page is reported as a bad
  // response and its status does not appear.
  auto value = parse_json(response->body, max_response_json_values);
  if (!value) co_return fail(fmt::format("bad {} response: error decoding response body", label));
  if (!is_success_status(response->status)) {
    co_return fail(
        fmt::format("{} returned {}: {}", label, http_status_line(response->status), to_compact_json(*value)));
  }
  co_return std::move(*value);
}

boost::asio::awaitable<Result<Json>> exchange_get(const ClobClient& clob, std::string_view path,
                                                  const QueryPairs& query) {
  // This is no coroutine: the URL is built before it returns, so path and query need not outlive
  // the call.
  std::string url = clob.base_url;
  url.append(path);
  return exchange_fetch(*clob.http, url_with_query(url, query), {}, Redirects::follow, "order book");
}

}  // namespace zolva
