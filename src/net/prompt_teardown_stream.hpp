// The layer under a client WebSocket stream that decides how its connection ends.
//
// When Beast fails a WebSocket connection (a frame the protocol forbids), it sends its close
// frame and then tears the transport down; for a client that teardown waits for the peer to
// close TCP (or to answer TLS's close_notify) first, with no time limit, and the read that
// found the fault completes only after it. Beast finds the teardown by argument-dependent
// lookup on the next layer's type, so this layer supplies its own: it closes the connection at
// once, unless the connection is closing in the regular way (a close frame was exchanged), in
// which case the transport's own teardown runs as before and the owner bounds it.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include <utility>

namespace zolva {

template <class NextLayer>
class PromptTeardownStream {
 public:
  using executor_type = typename NextLayer::executor_type;

  template <class... Args>
  explicit PromptTeardownStream(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  NextLayer& next_layer() noexcept { return next_; }
  const NextLayer& next_layer() const noexcept { return next_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }
  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

  // From now on a teardown waits for the peer as the transport's own teardown does: the
  // connection is closing in the regular way.
  void tear_down_gracefully() noexcept { graceful_ = true; }
  [[nodiscard]] bool tears_down_gracefully() const noexcept { return graceful_; }

 private:
  NextLayer next_;
  bool graceful_ = false;
};

template <class NextLayer, class Handler>
void async_teardown(boost::beast::role_type role, PromptTeardownStream<NextLayer>& stream,
                    Handler&& handler) {
  if (stream.tears_down_gracefully()) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
    return;
  }
  // Beast has written its close frame already; the send side ends after it, then the socket
  // goes, whatever the peer does (with unread bytes from the peer, closing resets the connection,
  // which a failed connection allows). A teardown without error lets Beast report the fault.
  auto& socket = boost::beast::get_lowest_layer(stream).socket();
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::socket_base::shutdown_send, ignored);
  boost::beast::get_lowest_layer(stream).close();
  boost::asio::post(stream.get_executor(),
                    boost::beast::bind_front_handler(std::forward<Handler>(handler), boost::system::error_code{}));
}

}  // namespace zolva
