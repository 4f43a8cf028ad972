// GET requests to the exchange's data API.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "common/result.hpp"
#include "json/json.hpp"
#include "net/form_urlencoded.hpp"
#include "net/http_client.hpp"

namespace zolva {

// GET of `api_url` + path with the pairs appended as its query. The status is looked at before
// the body is parsed. Error texts:
//   "request failed: {}"           no response head (the HTTP client's text)
//   "reading response failed: {}"  the body could not be read (the HTTP client's text)
//   "API returned {}: {}"          status outside 200 to 299: status line and the body text
//                                  (invalid UTF-8 replaced by U+FFFD)
//   "bad API response: {}"         the body is not one JSON value (the JSON reader's text)
// The arguments are copied before the call returns; only `http` must outlive the request.
[[nodiscard]] boost::asio::awaitable<Result<Json>> api_get(const HttpClient& http, std::string_view api_url,
                                                           std::string_view path, const QueryPairs& query);

}  // namespace zolva
