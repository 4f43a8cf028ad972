/*
 * Fetches JSON by GET and gives each kind of failure its own error text. api_get builds the full
 * URL and hands it to fetch_api_json, which looks at the transport, then the status, then the
 * JSON, so an error page is reported with its status and not as bad JSON.
 */
#include "clob/data_api.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "common/text.hpp"
#include "net/http_status.hpp"

namespace zolva {
namespace {

boost::asio::awaitable<Result<Json>> fetch_api_json(const HttpClient& http, std::string url) {
  auto response = co_await http.get(std::move(url), HttpHeaders(), Redirects::follow);
  if (!response) {
    if (response.error().stage == HttpFailureStage::sending) {
      co_return fail(fmt::format("request failed: {}", response.error().message));
    }
    co_return fail(fmt::format("reading response failed: {}", response.error().message));
  }
  // Valid text is taken as it is; only a body with invalid UTF-8 is copied with replacements.
  std::string text = is_valid_utf8(response->body) ? std::move(response->body) : to_utf8_lossy(response->body);
  if (!is_success_status(response->status)) {
    co_return fail(fmt::format("API returned {}: {}", http_status_line(response->status), text));
  }
  auto value = parse_json(text, max_response_json_values);
  if (!value) co_return fail(fmt::format("bad API response: {}", value.error()));
  co_return std::move(*value);
}

}  // namespace

// A plain function that returns the inner coroutine: the URL is built before it returns, so the
// views and the query may be temporaries, while `http` is passed on by reference.
boost::asio::awaitable<Result<Json>> api_get(const HttpClient& http, std::string_view api_url,
                                             std::string_view path, const QueryPairs& query) {
  std::string url(api_url);
  url.append(path);
  return fetch_api_json(http, url_with_query(url, query));
}

}  // namespace zolva
