// A logged-in WebSocket session with the order service, opened for one tool call: one order, or
// one series of cancel batches. It is never shared and needs no lock. The owner closes it after
// the round trips whatever their outcome; a session whose connect or login failed never exists.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clob/clob_client.hpp"
#include "clob/order_request.hpp"
#include "common/hex.hpp"
#include "common/result.hpp"
#include "eth/wallet.hpp"
#include "json/json.hpp"
#include "net/websocket_client.hpp"

namespace zolva {

// The whole login, from the first wait for the challenge to the answer.
inline constexpr std::chrono::seconds LOGIN_TIMEOUT{15};
// From a message's send to the answer carrying its request id.
inline constexpr std::chrono::seconds ANSWER_TIMEOUT{10};
// The longest message of the order service that is read. Its answers and events are a few
// hundred bytes (a cancel answer for a full batch a few KiB); 2 MiB is twice the event text an
// order's answer keeps, so an event that could be kept is never cut here, and still more than
// the text of the 500,000 JSON values a message may hold.
inline constexpr std::size_t MAX_EXCHANGE_MESSAGE_SIZE = std::size_t{2} << 20;

// What one wait for a message of the order service gives: the deadline passing first, a JSON
// message, or a text message over MAX_EXCHANGE_MESSAGE_SIZE (dropped unread).
using ExchangeMessage = std::variant<ws_event::TimedOut, Json, ws_event::TooLarge>;

// The order service's base URL with "https://" turned into "wss://", then "http://" into
// "ws://" (first occurrence each, case-sensitive), followed by "/v1/ws".
[[nodiscard]] std::string ws_url(std::string_view base_url);

// The outcome of a series of cancel batches: the answers of the batches answered, in batch
// order, and the error that stopped the series before its end, if one did.
struct CancelOutcome {
  std::vector<Json> answers;
  std::optional<std::string> failure;
};

class ExchangeSession {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Opens the connection and logs in. Errors: "cannot connect to the exchange: {}" or the
  // login's texts; the connection is then dropped without a close frame.
  [[nodiscard]] static boost::asio::awaitable<Result<ExchangeSession>> connect(const ClobClient& clob,
                                                                             const Signer& signer);

  ExchangeSession(ExchangeSession&&) noexcept = default;
  ExchangeSession& operator=(ExchangeSession&&) noexcept = default;

  // "{kind}-{unix milliseconds}-{counter}", the counter incremented first.
  [[nodiscard]] std::string next_request_id(std::string_view kind);
  // One compact text frame. Error: "exchange connection lost: {}".
  [[nodiscard]] boost::asio::awaitable<Result<void>> send_json(Json value);
  // The next JSON message; nothing once the deadline has passed. Non-JSON text, binary
  // messages and messages over MAX_EXCHANGE_MESSAGE_SIZE are skipped. Errors: "exchange closed
  // the connection: {}" (None or the close frame), "exchange closed the connection", "exchange
  // connection lost: {}".
  [[nodiscard]] boost::asio::awaitable<Result<std::optional<Json>>> recv_json(Deadline deadline);
  // As recv_json, but a message over MAX_EXCHANGE_MESSAGE_SIZE is reported instead of skipped.
  [[nodiscard]] boost::asio::awaitable<Result<ExchangeMessage>> recv_message(Deadline deadline);
  // Sends a close frame without payload, does not wait for the answer, and wipes the key copy.
  void close();

  // Places one order and gathers its events: {"events": [...], "orderId": "..."}, with
  // "gathering_ended" naming the reason when the gathering ended early. Once the order is
  // accepted the result is always the order; a failure before that is an error text.
  [[nodiscard]] boost::asio::awaitable<Result<Json>> submit_order(const OrderRequest& order);
  // Cancels the ids in batches of CANCEL_BATCH_SIZE, one outstanding at a time. The first
  // failure stops the series; the answers gathered until then are kept.
  [[nodiscard]] boost::asio::awaitable<CancelOutcome> cancel(std::span<const Bytes32> order_ids);

 private:
  ExchangeSession(WebSocketConnection socket, const Signer& signer);
  [[nodiscard]] boost::asio::awaitable<Result<void>> login();
  // Signs and sends one batch of cancels and waits for the answer carrying its request id.
  [[nodiscard]] boost::asio::awaitable<Result<Json>> cancel_batch(std::span<const Bytes32> batch);
  [[nodiscard]] const Signer& signer() const { return *signer_; }

  WebSocketConnection socket_;
  std::optional<Signer> signer_;  // wiped when the session ends
  std::uint64_t cancel_nonce_ = 0;
  std::uint64_t request_counter_ = 0;
};

// The debug rendering of a close frame's code and reason inside "exchange closed the
// connection: {}": the code's RFC 6455 name (or its number) and the reason quoted with
// \" \\ \t \r \n \0 and \xHH escapes.
[[nodiscard]] std::string close_frame_text(std::uint16_t code, std::string_view reason);

}  // namespace zolva
