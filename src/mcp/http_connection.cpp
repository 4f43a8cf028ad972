/*
 * Holds a connection's steps to their time bounds and lets it end without losing its last answer.
 * The watchdog coroutine runs beside the one that serves requests, on the same context, so the
 * step, deadline and flags they share need no lock. A step that was cut short stays readable in
 * `timed_out` until the next one begins.
 */
#include "mcp/http_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>

namespace zolva {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto linger_timeout = 2s;
constexpr std::size_t max_discarded = 16 * 1024 * 1024;

}  // namespace

asio::awaitable<void> watch_deadlines(std::shared_ptr<HttpConnection> connection, Clock::duration tick) {
  while (!connection->closed) {
    const Clock::time_point now = Clock::now();
    if (connection->step != Step::none && now >= connection->deadline) {
      // Recorded before end(), which resets `step`. The cancelled operation then completes with an
      // error in the serving coroutine.
      connection->timed_out = connection->step;
      connection->end();
      boost::system::error_code ignored;
      connection->socket.cancel(ignored);
    }
    // With a tick of 30 s, a 30 s step begun 5 s into a sleep is due at 35 s: the watchdog wakes
    // at 30 s, then sleeps only until 35 s.
    connection->watchdog.expires_at(std::min(connection->deadline, now + tick));
    co_await connection->watchdog.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<void> discard_unread_input(std::shared_ptr<HttpConnection> connection) {
  boost::system::error_code ignored;
  connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
  asio::steady_timer deadline(connection->socket.get_executor(), linger_timeout);
  deadline.async_wait([connection](boost::system::error_code ec) {
    // Closing the socket ends a pending read; the cancel() below makes `ec` an error, so a
    // finished drain does not close it here.
    if (!ec) connection->socket.close(ec);
  });
  std::array<char, 16384> sink;
  std::size_t discarded = 0;
  while (discarded < max_discarded) {
    auto [ec, n] = co_await connection->socket.async_read_some(asio::buffer(sink),
                                                              asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    discarded += n;
  }
  deadline.cancel();
}

std::function<void()> displacement_of(const std::shared_ptr<HttpConnection>& connection) {
  return [weak = std::weak_ptr<HttpConnection>(connection), executor = connection->socket.get_executor()] {
    // The weak pointer is locked inside the posted handler, so the calling thread never touches
    // the connection or keeps it alive.
    asio::post(executor, [weak] {
      if (const auto displaced = weak.lock()) {
        boost::system::error_code ignored;
        displaced->socket.close(ignored);
      }
    });
  };
}

}  // namespace zolva
