#include "net/websocket_client.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "net/prompt_teardown_stream.hpp"
#include "net/url.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Deadline = WebSocketConnection::Deadline;

// No permessage-deflate: the client offers no extension, so a compressed frame is a fault.
using PlainSocket = websocket::stream<PromptTeardownStream<beast::tcp_stream>, false>;
using TlsSocket = websocket::stream<PromptTeardownStream<beast::ssl_stream<beast::tcp_stream>>, false>;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Where a WebSocket URL leads.
struct Endpoint {
  bool tls = false;
  std::string host;  // for resolving and certificate checks: an IPv6 address without brackets
  bool host_is_domain = false;
  std::string port;
  std::string host_header;  // the URL's host, with ":port" unless the port is the default
  std::string target;       // path and query
};

Result<Endpoint> endpoint_of(std::string_view text) {
  Result<Url> url = parse_url(text);
  if (!url) return fail(std::move(url.error()));
  if (url->scheme != "ws" && url->scheme != "wss") {
    return fail(fmt::format("unsupported URL scheme {}: use ws or wss", url->scheme));
  }
  if (!url->host || url->host->empty()) return fail("URL without a host");
  Endpoint endpoint;
  endpoint.tls = url->scheme == "wss";
  endpoint.host = *url->host;
  if (url->host_kind == UrlHostKind::ipv6) endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
  endpoint.host_is_domain = url->host_kind == UrlHostKind::domain;
  const std::uint16_t port = url->port.value_or(endpoint.tls ? 443 : 80);
  endpoint.port = std::to_string(port);
  endpoint.host_header = *url->host;
  if (url->port) endpoint.host_header += ":" + endpoint.port;
  endpoint.target = url->path.empty() ? "/" : url->path;
  if (url->query) endpoint.target += "?" + *url->query;
  return endpoint;
}

// The client offers no extension and no subprotocol, so an upgrade answer that names one fails
// the connection.
Result<void> only_what_was_offered(const websocket::response_type& upgrade) {
  const auto names_any = [&upgrade](beast::http::field field) {
    const auto [first, last] = upgrade.equal_range(field);
    // A list of nothing (empty, or only commas and blanks) names nothing.
    return std::any_of(first, last, [](const auto& header) {
      return header.value().find_first_not_of(", \t") != beast::string_view::npos;
    });
  };
  if (names_any(beast::http::field::sec_websocket_extensions)) {
    return fail("The WebSocket upgrade answer named an extension that was not offered");
  }
  if (names_any(beast::http::field::sec_websocket_protocol)) {
    return fail("The WebSocket upgrade answer named a subprotocol that was not asked for");
  }
  return {};
}

// Verifies peers against the system's trust store (OpenSSL's default paths, which also honour
// SSL_CERT_FILE and SSL_CERT_DIR). Built on first use and never changed afterwards.
asio::ssl::context& verifying_tls_context() {
  static asio::ssl::context context = [] {
    asio::ssl::context built(asio::ssl::context::tls_client);
    boost::system::error_code ignored;
    built.set_default_verify_paths(ignored);  // without a trust store every peer is refused
    built.set_verify_mode(asio::ssl::verify_peer, ignored);
    return built;
  }();
  return context;
}

}  // namespace

class WebSocketConnection::Transport : public std::enable_shared_from_this<Transport> {
 public:
  Transport(const asio::any_io_executor& executor, WebSocketLimits limits)
      : limits_(limits), wake_(executor), linger_(executor) {}
  virtual ~Transport() = default;

  asio::awaitable<WebSocketEvent> receive(Deadline deadline) {
    if (std::chrono::steady_clock::now() >= deadline) co_return ws_event::TimedOut{};
    for (;;) {
      if (!completed_ && !close_frame_) {
        if (!read_pending_) {
          read_pending_ = true;
          start_read();
        }
        wake_.expires_at(deadline);
        co_await wake_.async_wait(use_tuple);
      }
      if (completed_) {
        ReadOutcome outcome = std::move(*completed_);
        completed_.reset();
        if (!outcome.skipped) co_return std::move(outcome.event);
      } else if (close_frame_) {
        co_return *close_frame_;
      }
      if (std::chrono::steady_clock::now() >= deadline) co_return ws_event::TimedOut{};
    }
  }

  virtual asio::awaitable<Result<void>> send_text(std::string text) = 0;
  virtual void close() = 0;
  virtual void drop() = 0;

 protected:
  struct ReadOutcome {
    bool skipped = false;  // a binary message
    WebSocketEvent event;
  };

  virtual void start_read() = 0;

  void finish_read(ReadOutcome outcome) {
    read_pending_ = false;
    completed_ = std::move(outcome);
    wake_.cancel();
  }

  // Called while Beast answers the peer's close frame, before its read completes.
  void saw_close_frame(ws_event::Closed closed) {
    if (close_frame_) return;
    close_frame_ = std::move(closed);
    wake_.cancel();
  }

  WebSocketLimits limits_;
  asio::steady_timer wake_;    // a waiting `receive`, woken early when its read completes
  asio::steady_timer linger_;  // bounds a closing connection
  bool read_pending_ = false;
  std::optional<ReadOutcome> completed_;
  std::optional<ws_event::Closed> close_frame_;  // the peer's close frame, once read
  bool ending_ = false;  // closed or dropped
};

namespace {

template <class Socket>
class TransportOn final : public WebSocketConnection::Transport {
 public:
  static constexpr bool tls = std::is_same_v<Socket, TlsSocket>;

  TransportOn(const asio::any_io_executor& executor, WebSocketLimits limits)
      : Transport(executor, limits), socket_(make_socket(executor)) {
    // Each message goes out as one frame, however long.
    socket_.auto_fragment(false);
    // The size limit is applied while reading, piece by piece, so that an oversized message is
    // dropped instead of failing the stream. Beast's own limit stays only at the largest length
    // a frame may have: a length with its top bit set fails the connection.
    socket_.read_message_max(largest_frame_length);
    // A close frame ends the session as soon as it is read: Beast's read only completes once the
    // connection is torn down, which a peer that keeps TCP open (or drops it without a TLS
    // close_notify) would delay or turn into another error. That teardown is a regular one.
    socket_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close) return;
      socket_.next_layer().tear_down_gracefully();
      saw_close_frame(close_event(socket_.reason()));
    });
  }

  Socket& socket() { return socket_; }

  asio::awaitable<Result<void>> send_text(std::string text) override {
    auto self = shared_from_this();
    beast::tcp_stream& tcp = beast::get_lowest_layer(socket_);
    tcp.expires_after(limits_.send_timeout);
    socket_.text(true);
    auto [error, written] = co_await socket_.async_write(asio::buffer(text), use_tuple);
    tcp.expires_never();
    if (error) co_return fail(error.message());
    co_return Result<void>{};
  }

  void close() override {
    if (ending_) return;
    ending_ = true;
    auto self = std::static_pointer_cast<TransportOn>(shared_from_this());
    socket_.next_layer().tear_down_gracefully();
    linger_.expires_after(limits_.close_linger);
    linger_.async_wait([self](boost::system::error_code) { beast::get_lowest_layer(self->socket_).close(); });
    // A reason without a code makes a close frame without payload.
    socket_.async_close(websocket::close_reason{}, [self](boost::system::error_code) {
      self->linger_.cancel();
      beast::get_lowest_layer(self->socket_).close();
    });
  }

  void drop() override {
    if (ending_) return;
    ending_ = true;
    beast::get_lowest_layer(socket_).close();
  }

 protected:
  void start_read() override {
    auto self = std::static_pointer_cast<TransportOn>(shared_from_this());
    socket_.async_read_some(buffer_, read_piece_size, [self](boost::system::error_code error, std::size_t) {
      if (self->close_frame_ || self->ending_) {
        self->read_pending_ = false;  // the close frame has been reported already, or nobody reads
        return;
      }
      if (error) {
        self->finish_read(self->failure_of(error));
        return;
      }
      if (self->buffer_.size() > self->limits_.max_message_size) {
        self->oversized_ = true;  // the rest of this message is read and dropped
        self->buffer_.clear();
      }
      if (!self->socket_.is_message_done()) {
        self->start_read();
        return;
      }
      self->finish_read(self->message_outcome());
    });
  }

 private:
  // The most bytes one piece of a message adds to the buffer.
  static constexpr std::size_t read_piece_size = 64 * 1024;
  // RFC 6455 keeps the top bit of a 64-bit frame length zero.
  static constexpr std::size_t largest_frame_length = std::numeric_limits<std::uint64_t>::max() >> 1;

  static Socket make_socket(const asio::any_io_executor& executor) {
    if constexpr (tls) {
      return Socket(executor, verifying_tls_context());
    } else {
      return Socket(executor);
    }
  }

  ReadOutcome message_outcome() {
    ReadOutcome outcome;
    if (!socket_.got_text()) {
      outcome.skipped = true;
    } else if (oversized_) {
      outcome.event = ws_event::TooLarge{};
    } else {
      outcome.event = ws_event::Text{beast::buffers_to_string(buffer_.data())};
    }
    oversized_ = false;
    buffer_.clear();
    // A buffer grown by a long message is not kept for the short ones that usually follow.
    if (buffer_.capacity() > retained_buffer_size) buffer_.shrink_to_fit();
    return outcome;
  }

  ReadOutcome failure_of(const boost::system::error_code& error) {
    if (error == websocket::error::closed) return ReadOutcome{false, close_event(socket_.reason())};
    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
      return ReadOutcome{false, ws_event::Ended{}};
    }
    // Beast's only size limit is the largest frame length, which a frame passes with its top
    // length bit set, or a continuation frame when it adds up with the message before it.
    if (error == websocket::error::message_too_big) {
      return ReadOutcome{false, ws_event::Failed{"The WebSocket frame or message length exceeded 2^63 - 1 bytes"}};
    }
    return ReadOutcome{false, ws_event::Failed{error.message()}};
  }

  static ws_event::Closed close_event(const websocket::close_reason& reason) {
    ws_event::Closed closed;
    if (reason.code != websocket::close_code::none) {
      closed.code = reason.code;
      closed.reason.assign(reason.reason.data(), reason.reason.size());
    }
    return closed;
  }

  // The buffer capacity kept between messages.
  static constexpr std::size_t retained_buffer_size = 256 * 1024;

  Socket socket_;
  beast::flat_buffer buffer_;
  bool oversized_ = false;  // the message being read is over the limit
};

template <class Socket>
asio::awaitable<Result<std::shared_ptr<WebSocketConnection::Transport>>> open_on(
    const asio::any_io_executor& executor, const Endpoint& endpoint, const tcp::resolver::results_type& addresses,
    Deadline deadline, WebSocketLimits limits) {
  auto transport = std::make_shared<TransportOn<Socket>>(executor, limits);
  Socket& socket = transport->socket();
  beast::tcp_stream& tcp = beast::get_lowest_layer(socket);
  tcp.expires_at(deadline);

  auto [connect_error, connected] = co_await tcp.async_connect(addresses, use_tuple);
  if (connect_error) co_return fail(connect_error.message());

  if constexpr (TransportOn<Socket>::tls) {
    auto& stream = socket.next_layer().next_layer();
    if (endpoint.host_is_domain && SSL_set_tlsext_host_name(stream.native_handle(), endpoint.host.c_str()) != 1) {
      co_return fail("cannot set the TLS server name");
    }
    stream.set_verify_mode(asio::ssl::verify_peer);
    stream.set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
    auto [tls_error] = co_await stream.async_handshake(asio::ssl::stream_base::client, use_tuple);
    if (tls_error) co_return fail(tls_error.message());
  }

  // The opening handshake carries only the headers the protocol needs.
  socket.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) {
        request.erase(beast::http::field::user_agent);
        request.set(beast::http::field::connection, "Upgrade");
      }));
  websocket::response_type upgrade;
  auto [upgrade_error] = co_await socket.async_handshake(upgrade, endpoint.host_header, endpoint.target, use_tuple);
  if (upgrade_error) co_return fail(upgrade_error.message());
  if (Result<void> agreed = only_what_was_offered(upgrade); !agreed) co_return fail(std::move(agreed.error()));
  tcp.expires_never();
  co_return transport;
}

}  // namespace

asio::awaitable<Result<WebSocketConnection>> WebSocketConnection::open(std::string_view url,
                                                                     WebSocketLimits limits) {
  Result<Endpoint> endpoint = endpoint_of(url);
  if (!endpoint) co_return fail(std::move(endpoint.error()));
  const auto executor = co_await asio::this_coro::executor;
  const Deadline deadline = std::chrono::steady_clock::now() + limits.open_timeout;

  tcp::resolver resolver(executor);
  auto [resolve_error, addresses] = co_await resolver.async_resolve(endpoint->host, endpoint->port, use_tuple);
  if (resolve_error) co_return fail(resolve_error.message());

  // g++ 12 mishandles co_await inside a conditional expression, hence the two statements.
  Result<std::shared_ptr<Transport>> transport;
  if (endpoint->tls) {
    transport = co_await open_on<TlsSocket>(executor, *endpoint, addresses, deadline, limits);
  } else {
    transport = co_await open_on<PlainSocket>(executor, *endpoint, addresses, deadline, limits);
  }
  if (!transport) co_return fail(std::move(transport.error()));
  co_return WebSocketConnection(std::move(*transport));
}

WebSocketConnection::WebSocketConnection(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}
WebSocketConnection::WebSocketConnection(WebSocketConnection&&) noexcept = default;
WebSocketConnection& WebSocketConnection::operator=(WebSocketConnection&& other) noexcept {
  if (this != &other) {
    drop();
    transport_ = std::move(other.transport_);
  }
  return *this;
}
WebSocketConnection::~WebSocketConnection() { drop(); }

asio::awaitable<WebSocketEvent> WebSocketConnection::receive(Deadline deadline) {
  if (!transport_) co_return ws_event::Failed{"the connection is closed"};
  co_return co_await transport_->receive(deadline);
}

asio::awaitable<Result<void>> WebSocketConnection::send_text(std::string text) {
  if (!transport_) co_return fail("the connection is closed");
  co_return co_await transport_->send_text(std::move(text));
}

void WebSocketConnection::close() {
  if (transport_) transport_->close();
  transport_.reset();
}

void WebSocketConnection::drop() {
  if (transport_) transport_->drop();
  transport_.reset();
}

}  // namespace zolva
