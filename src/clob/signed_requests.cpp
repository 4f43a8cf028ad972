/*
 * Builds signed GET requests for the order service and sends them. open_orders and order_history
 * pick a path and label, exchange_get_signed signs that path at the current time, and
 * signed_get_headers turns the signature into headers. The path signed and the path appended to
 * the base URL are the same string.
 */
#include "clob/signed_requests.hpp"

#include <utility>

#include "clob/exchange_requests.hpp"
#include "clob/exchange_typed_data.hpp"
#include "common/clock.hpp"

namespace zolva {

Result<HttpHeaders> signed_get_headers(const Signer& signer, std::string_view path_and_query,
                                       std::uint64_t nonce) {
  HttpGetRequestV1 request;
  request.account = signer.address();
  request.signer = signer.address();
  request.target_hash = get_request_target_hash(path_and_query);
  request.nonce = nonce;
  // The nonce doubles as the request time in milliseconds, so the lifetime is added to it
  // directly.
  request.expiration = nonce + SIGNED_REQUEST_TTL_MS;
  // Computed on the first call and reused, as the domain does not depend on signer or request.
  static const Bytes32 separator = domain_separator(http_request_domain());
  Result<std::string> signature = eip712_signature(signer, separator, struct_hash(request));
  if (!signature) return fail(std::move(signature.error()));
  const std::string& address = signer.checksum_address();
  HttpHeaders headers;
  headers.reserve(5);
  headers.emplace_back("X-Exchange-Account", address);
  headers.emplace_back("X-Exchange-Signer", address);
  headers.emplace_back("X-Exchange-Nonce", std::to_string(request.nonce));
  headers.emplace_back("X-Exchange-Expiration", std::to_string(request.expiration));
  headers.emplace_back("X-Exchange-Signature", std::move(*signature));
  return headers;
}

// The path is held by value in the coroutine, but `clob`, `signer` and the text behind `label`
// must outlive the awaited call.
boost::asio::awaitable<Result<Json>> exchange_get_signed(const ClobClient& clob,
                                                         const Signer& signer,
                                                         std::string path_and_query,
                                                         std::string_view label) {
  Result<HttpHeaders> headers = signed_get_headers(signer, path_and_query, unix_now_millis());
  if (!headers) co_return fail(std::move(headers.error()));
  std::string url = clob.base_url + path_and_query;
  // The signature headers go to the order service's own URL only: a redirect is the answer.
  co_return co_await exchange_fetch(*clob.http, std::move(url), std::move(*headers), Redirects::none,
                                    std::string(label));
}

std::string order_history_path(std::string_view query_text) {
  std::string path = "/v1/orders/history";
  if (!query_text.empty()) {
    // "limit=5" gives "/v1/orders/history?limit=5"; the caller passes no leading "?", as one is
    // added here.
    path += '?';
    path += query_text;
  }
  return path;
}

boost::asio::awaitable<Result<Json>> open_orders(const ClobClient& clob, const Signer& signer) {
  return exchange_get_signed(clob, signer, "/v1/orders", "open orders");
}

boost::asio::awaitable<Result<Json>> order_history(const ClobClient& clob, const Signer& signer,
                                                   std::string query_text) {
  return exchange_get_signed(clob, signer, order_history_path(query_text), "order history");
}

}  // namespace zolva
