/*
 * Wraps a method and its parameters in a JSON-RPC envelope, posts it and sorts the outcome into a
 * result or a classified failure. `classified_request` does all the work; `request` keeps only its
 * error text, and `request_number` narrows the result of `request` to 64 bits. The classification
 * matters most to a caller that sends something with a lasting effect, as it tells a request that
 * never left from one whose fate is open. The request counter is the only state that changes
 * between calls.
 */
#include "chain/json_rpc_client.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

namespace zolva {
namespace {

constexpr std::size_t quoted_body_limit = 200;

// The node's JSON-RPC error as a refusal.
RpcFailure node_refusal(const Json& error) {
  // Stands in the text when the error has no integer code. An error that is not an object is
  // quoted whole as compact JSON instead.
  std::string code = "?";
  std::string message;
  if (error.is_object()) {
    if (const auto found = error.find("code"); found != error.end() && found->is_number_integer()) {
      code = std::to_string(found->get<std::int64_t>());
    }
    if (const auto found = error.find("message"); found != error.end() && found->is_string()) {
      message = found->get<std::string>();
    }
  } else {
    message = to_compact_json(error);
  }
  // A node that sends its error as a bare string still has its words read.
  std::string node_message = error.is_string() ? error.get<std::string>() : message;
  return RpcFailure{fmt::format("server returned an error response: error code {}: {}", code, message),
                    RpcFailureKind::refused, std::move(node_message)};
}

}  // namespace

std::string seconds_text(std::chrono::milliseconds duration) {
  // Dividing as floating point keeps the fraction: 1500 ms gives 1.5, not 1.
  return plain_decimal_form(static_cast<double>(duration.count()) / 1000.0);
}

Result<Uint256> node_quantity(const Json& value, std::string_view what) {
  if (!value.is_string()) return fail(fmt::format("the node's {} is not a quantity", what));
  auto quantity = parse_quantity(value.get<std::string>());
  if (!quantity) return fail(fmt::format("the node's {} is not a quantity", what));
  return quantity;
}

JsonRpcClient::JsonRpcClient(std::shared_ptr<const HttpClient> http, std::string url,
                             std::chrono::milliseconds request_timeout)
    : http_(std::move(http)), url_(std::move(url)), request_timeout_(request_timeout) {}

boost::asio::awaitable<Result<Json>> JsonRpcClient::request(std::string_view method, OrderedJson params) const {
  auto answer = co_await classified_request(method, std::move(params));
  if (!answer) co_return fail(std::move(answer.error().message));
  co_return std::move(*answer);
}

boost::asio::awaitable<Result<std::uint64_t>> JsonRpcClient::request_number(std::string_view method,
                                                                         OrderedJson params) const {
  auto answer = co_await request(method, std::move(params));
  if (!answer) co_return fail(std::move(answer.error()));
  auto number = node_quantity(*answer, fmt::format("answer to {}", method));
  if (!number) co_return fail(std::move(number.error()));
  // The range check must come before the cast, which would otherwise turn a larger number into a
  // wrong 64-bit one.
  if (*number > std::numeric_limits<std::uint64_t>::max()) {
    co_return fail(fmt::format("the node's answer to {} is out of range", method));
  }
  co_return static_cast<std::uint64_t>(*number);
}

// `method` is a view that is read again after the suspension, for the error texts, so its
// characters must stay valid until the coroutine ends.
boost::asio::awaitable<std::expected<Json, RpcFailure>> JsonRpcClient::classified_request(
    std::string_view method, OrderedJson params, ConnectionUse connection) const {
  const auto failure = [](RpcFailureKind kind, std::string message) {
    return std::unexpected(RpcFailure{std::move(message), kind, {}});
  };
  const auto unknown = [&](std::string message) { return failure(RpcFailureKind::unknown, std::move(message)); };
  OrderedJson envelope = OrderedJson::object();
  envelope["jsonrpc"] = "2.0";
  // Relaxed order is enough, because the ids only have to differ and no other data is published
  // through the counter.
  envelope["id"] = next_id_->fetch_add(1, std::memory_order_relaxed);
  envelope["method"] = method;
  envelope["params"] = std::move(params);
  HttpHeaders headers{{"Content-Type", "application/json"}};
  std::string body = to_compact_json(envelope);
  auto response = co_await http_->post(url_, std::move(headers), std::move(body), request_timeout_, connection);
  if (!response) {
    // Tested before `nothing_sent`, so a time-out counts as unknown whatever else the error says.
    if (response.error().timed_out) {
      co_return unknown(fmt::format("the node did not answer {} within {} seconds", method, seconds_text(request_timeout_)));
    }
    std::string message = fmt::format("request to the node failed: {}", response.error().message);
    if (response.error().nothing_sent) co_return failure(RpcFailureKind::not_sent, std::move(message));
    co_return unknown(std::move(message));
  }
  // Parsed before the status is looked at, since an error status may come with a JSON-RPC error as
  // well. A parse failure becomes an error of its own only for a 2xx status; otherwise the status
  // and the quoted body are reported.
  auto answer = parse_json(response->body, max_response_json_values);
  if (response->status < 200 || response->status > 299) {
    // Some nodes send their JSON-RPC error with an error status; the node's own words win.
    if (answer && answer->is_object() && answer->contains("error")) co_return std::unexpected(node_refusal((*answer)["error"]));
    std::string_view quoted(response->body);
    if (quoted.size() > quoted_body_limit) quoted = quoted.substr(0, quoted_body_limit);
    std::string message = fmt::format("the node answered {} with HTTP status {}: {}", method, response->status, quoted);
    // A 5xx without the node's words comes from a gateway in front of it more often than not
    // (a 502 or 504 above all), possibly after the node had the request.
    if (response->status >= 500) co_return unknown(std::move(message));
    // A status such as 404 or 429 without a JSON-RPC error ends here.
    co_return failure(RpcFailureKind::refused, std::move(message));
  }
  // A 2xx status with an unreadable body leaves open whether the node acted on the request, hence
  // unknown and not refused.
  if (!answer) co_return unknown(fmt::format("the node's answer to {} is not JSON-RPC: {}", method, answer.error()));
  if (!answer->is_object()) co_return unknown(fmt::format("the node's answer to {} is not JSON-RPC: not an object", method));
  // An "error" member that is null counts as no error, so an answer that carries it next to a
  // result still succeeds.
  if (const auto error = answer->find("error"); error != answer->end() && !error->is_null()) {
    co_return std::unexpected(node_refusal(*error));
  }
  const auto result = answer->find("result");
  // Only a missing "result" is a failure. A null one is passed on, because it has a meaning for
  // some methods: eth_getTransactionReceipt answers null while there is no receipt.
  if (result == answer->end()) {
    co_return unknown(fmt::format("the node's answer to {} is not JSON-RPC: no result", method));
  }
  co_return std::move(*result);
}

}  // namespace zolva
