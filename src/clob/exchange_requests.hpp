// GET requests to the order service: the public endpoints (order book, best prices) and the
// shared send-read-parse step that the signed requests reuse.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "clob/clob_client.hpp"
#include "common/result.hpp"
#include "json/json.hpp"
#include "net/form_urlencoded.hpp"
#include "net/http_client.hpp"

namespace zolva {

// GET of `base_url` + path with the pairs appended as its query. Error texts:
// "order book request failed: {}", "bad order book response: {}", "order book returned {}: {}".
// The arguments are copied before the call returns; only `clob.http` must outlive the request.
[[nodiscard]] boost::asio::awaitable<Result<Json>> exchange_get(const ClobClient& clob,
                                                                std::string_view path,
                                                                const QueryPairs& query);

// Sends a GET of `url` with `headers`, following redirects as `redirects` says, and reads the
// answer the order service's way: the whole body is parsed as one JSON value before the status is
// looked at, and an error status (a 3xx that is not followed included) quotes that value as
// compact JSON. `label` names the request in the error texts:
//   "{label} request failed: {}"   no response head (the HTTP client's text)
//   "bad {label} response: {}"     the body could not be read (the HTTP client's text), or is not
//                                  one JSON value ("error decoding response body")
//   "{label} returned {}: {}"      status outside 200 to 299: status line and compact JSON
// The arguments are copied before the call returns; only `http` must outlive the request.
[[nodiscard]] boost::asio::awaitable<Result<Json>> exchange_fetch(const HttpClient& http, std::string url,
                                                                  HttpHeaders headers,
                                                                  Redirects redirects,
                                                                  std::string label);

}  // namespace zolva
