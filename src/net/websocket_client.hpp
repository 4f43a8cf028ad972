// A client WebSocket connection ("ws" or "wss") for text messages, on Boost.Beast.
//
// Opening resolves the host, connects by TCP to the resolved addresses in turn, runs TLS for
// "wss" (certificate chain and host name verified against the system's trust store, SNI set)
// and performs the plain RFC 6455 opening handshake: Host, Connection, Upgrade,
// Sec-WebSocket-Version and Sec-WebSocket-Key, nothing else.
//
// Reading happens only while `receive` runs; pings are answered then. A `receive` that reaches
// its deadline leaves its frame read pending, so the stream stays usable for a close frame.
// Messages are read in pieces; one longer than `max_message_size` is read to its end and
// dropped piece by piece, so it never holds more than that much memory.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"

namespace zolva {

struct WebSocketLimits {
  // Resolve, TCP connect, TLS and the upgrade together.
  std::chrono::milliseconds open_timeout{30000};
  // One message written and flushed.
  std::chrono::milliseconds send_timeout{30000};
  // How long a closing connection may linger for the peer's close frame in the background.
  std::chrono::milliseconds close_linger{5000};
  // The longest message kept; a longer text message is read to its end, dropped and reported
  // as TooLarge.
  std::size_t max_message_size = std::size_t{16} << 20;
};

namespace ws_event {
struct Text {
  std::string text;
};
// A close frame. Without payload: no code and no reason.
struct Closed {
  std::optional<std::uint16_t> code;
  std::string reason;  // raw bytes of the reason
};
// A text message longer than the limit: read to its end and dropped.
struct TooLarge {};
// The stream ended without a close frame.
struct Ended {};
// The deadline passed first.
struct TimedOut {};
// A transport or protocol failure; the layer's own description.
struct Failed {
  std::string message;
};
}  // namespace ws_event

using WebSocketEvent =
    std::variant<ws_event::Text, ws_event::TooLarge, ws_event::Closed, ws_event::Ended, ws_event::TimedOut,
                 ws_event::Failed>;

class WebSocketConnection {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Error: the layer's description of the step that failed (an unusable URL, name resolution,
  // TCP, TLS, or an upgrade the server refused).
  [[nodiscard]] static boost::asio::awaitable<Result<WebSocketConnection>> open(std::string_view url,
                                                                              WebSocketLimits limits = {});

  WebSocketConnection(WebSocketConnection&&) noexcept;
  WebSocketConnection& operator=(WebSocketConnection&&) noexcept;
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;
  // Drops the connection without a close frame unless `close` ran.
  ~WebSocketConnection();

  // The next text message, or TooLarge for one over the limit; binary messages are skipped,
  // control frames handled by the layer.
  // A deadline already passed returns TimedOut without reading.
  [[nodiscard]] boost::asio::awaitable<WebSocketEvent> receive(Deadline deadline);
  // One text frame, flushed. Error: the layer's description.
  [[nodiscard]] boost::asio::awaitable<Result<void>> send_text(std::string text);
  // Sends a close frame without payload and returns at once; the connection is released in the
  // background once the peer answers, fails, or `close_linger` has passed.
  void close();
  // Ends the connection without a close frame.
  void drop();

  class Transport;

 private:
  explicit WebSocketConnection(std::shared_ptr<Transport> transport);
  std::shared_ptr<Transport> transport_;
};

}  // namespace zolva
