// The order service's signed GETs: the wallet's open orders and its order history. Each request
// carries an EIP-712 HttpGetRequestV1 signature over "GET\n" and its path with query.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "clob/clob_client.hpp"
#include "common/result.hpp"
#include "eth/wallet.hpp"
#include "json/json.hpp"
#include "net/http_client.hpp"

namespace zolva {

// The five X-Exchange-* headers of a signed GET of `path_and_query` made at `nonce` (Unix
// milliseconds), in the order the order service reads them: Account, Signer (both EIP-55),
// Nonce, Expiration (nonce + SIGNED_REQUEST_TTL_MS), Signature. Error: "signing failed: {}".
[[nodiscard]] Result<HttpHeaders> signed_get_headers(const Signer& signer,
                                                     std::string_view path_and_query,
                                                     std::uint64_t nonce);

// GET of base_url + `path_and_query`, signed now. It follows no redirect, so its headers reach
// that URL only; a 3xx is answered like any other status outside 200 to 299. Errors:
// "signing failed: {}", "{label} request failed: {}", "bad {label} response: {}",
// "{label} returned {}: {}".
[[nodiscard]] boost::asio::awaitable<Result<Json>> exchange_get_signed(
    const ClobClient& clob, const Signer& signer, std::string path_and_query,
    std::string_view label);

// "/v1/orders/history", followed by "?" and the query text unless it is empty.
[[nodiscard]] std::string order_history_path(std::string_view query_text);

// The wallet's open orders: signed GET "/v1/orders", label "open orders".
[[nodiscard]] boost::asio::awaitable<Result<Json>> open_orders(const ClobClient& clob,
                                                               const Signer& signer);
// The wallet's order history: signed GET of order_history_path(query_text), label
// "order history". The query text is sent and signed byte for byte, never encoded again.
[[nodiscard]] boost::asio::awaitable<Result<Json>> order_history(const ClobClient& clob,
                                                                 const Signer& signer,
                                                                 std::string query_text);

}  // namespace zolva
