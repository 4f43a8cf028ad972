// JSON-RPC 2.0 over HTTP POST to the node, on the shared HTTP client (one kept-alive connection
// serves many requests). Requests carry their fields in declared order.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "eth/uint256.hpp"
#include "json/json.hpp"
#include "net/http_client.hpp"

namespace zolva {

// A duration in seconds as error texts write it: "60", "0.25".
[[nodiscard]] std::string seconds_text(std::chrono::milliseconds duration);

// What became of a request that got no usable answer.
enum class RpcFailureKind {
  // No connection to the node could be opened: the request never reached it.
  not_sent,
  // The node, or a gateway in front of it, answered with an error: a JSON-RPC error, or an HTTP
  // 4xx status (or a 3xx one, to a request that follows no redirect). The request was not acted on, though the node may hold the same thing from
  // before (a transaction that it took earlier is "already known").
  refused,
  // Not known: a time-out, a connection lost once the request was on its way, a 5xx status
  // without a JSON-RPC error, or an answer that could not be read.
  unknown,
};

struct RpcFailure {
  std::string message;
  RpcFailureKind kind = RpcFailureKind::unknown;
  // The "message" of the node's JSON-RPC error, for a failure that is one.
  std::string node_message;
};

// A quantity of the node's answer ("0x"-prefixed hex). Error: "the node's {what} is not a
// quantity".
[[nodiscard]] Result<Uint256> node_quantity(const Json& value, std::string_view what);

class JsonRpcClient {
 public:
  // `request_timeout` bounds each request from connecting to the last byte of the answer.
  JsonRpcClient(std::shared_ptr<const HttpClient> http, std::string url, std::chrono::milliseconds request_timeout);

  // The "result" member of the node's answer. Errors:
  // - "server returned an error response: error code {}: {}" for an error answer;
  // - "the node did not answer {method} within {} seconds" when the time-out runs out;
  // - "request to the node failed: {}" with the HTTP client's message;
  // - "the node answered {method} with HTTP status {}: {}" (at most 200 bytes of the body);
  // - "the node's answer to {method} is not JSON-RPC: {}", also for an answer of more values
  //   than `max_response_json_values`.
  [[nodiscard]] boost::asio::awaitable<Result<Json>> request(std::string_view method, OrderedJson params) const;
  // A quantity that fits 64 bits (a chain id, a nonce, a block number). Errors: those of
  // `request`, "the node's answer to {method} is not a quantity", "the node's answer to {method}
  // is out of range".
  [[nodiscard]] boost::asio::awaitable<Result<std::uint64_t>> request_number(std::string_view method,
                                                                             OrderedJson params) const;
  // The same as `request`, telling what became of a request that failed (`RpcFailureKind`), on
  // a connection of the kind that `connection` names.
  [[nodiscard]] boost::asio::awaitable<std::expected<Json, RpcFailure>> classified_request(
      std::string_view method, OrderedJson params, ConnectionUse connection = ConnectionUse::pooled) const;

 private:
  std::shared_ptr<const HttpClient> http_;
  std::string url_;
  std::chrono::milliseconds request_timeout_;
  std::unique_ptr<std::atomic<std::uint64_t>> next_id_ = std::make_unique<std::atomic<std::uint64_t>>(1);
};

}  // namespace zolva
