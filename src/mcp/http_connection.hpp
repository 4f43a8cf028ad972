// One connection of the hosted server: its socket, the time bound of the step it is in, the
// watchdog that enforces it, and how the connection gives way to a newer one at the cap.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "mcp/connection_slots.hpp"

namespace zolva {

// The steps of a request that have a time bound.
enum class Step { none, head, body, write };

// What the connection and its watchdog share; both run on the connection's context.
struct HttpConnection {
  using Clock = std::chrono::steady_clock;

  explicit HttpConnection(boost::asio::ip::tcp::socket s) : socket(std::move(s)), watchdog(socket.get_executor()) {}
  boost::asio::ip::tcp::socket socket;
  boost::asio::steady_timer watchdog;
  std::unique_ptr<ConnectionSlot> slot;
  Step step = Step::none;
  Clock::time_point deadline = Clock::time_point::max();  // when `step` must have ended
  Step timed_out = Step::none;                            // the step the watchdog cut short
  bool closed = false;

  // Setting a step costs a clock read, no timer operation: the watchdog wakes often enough to
  // see every deadline in time.
  void begin(Step next, Clock::duration bound) {
    step = next;
    deadline = Clock::now() + bound;
    timed_out = Step::none;
  }
  void end() {
    step = Step::none;
    deadline = Clock::time_point::max();
  }
};

// Cuts short a step that outlives its deadline by cancelling the connection's waits. It wakes
// at least once per `tick` (the shortest bound), so a step begun after it went to sleep cannot
// end before it wakes again. Ends once `closed` is set and the watchdog cancelled.
[[nodiscard]] boost::asio::awaitable<void> watch_deadlines(std::shared_ptr<HttpConnection> connection,
                                                           std::chrono::steady_clock::duration tick);

// After an answer that ends the connection before all of the request was read: stops sending,
// then reads and drops what the client is still sending (for a bounded time and amount), so
// that closing the socket does not reset the connection before the client has read the answer.
[[nodiscard]] boost::asio::awaitable<void> discard_unread_input(std::shared_ptr<HttpConnection> connection);

// How a connection gives way to a newer one: its own context closes its socket, which ends
// whatever it waits for. Safe to call from any thread, also after the connection has ended.
[[nodiscard]] std::function<void()> displacement_of(const std::shared_ptr<HttpConnection>& connection);

}  // namespace zolva
