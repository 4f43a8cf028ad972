/*
 * Shares the polling of new blocks among all open receipt waits. Each wait registers a slot and
 * runs follow_while_waiting, whose rounds pick a span of blocks, fetch them and pass their
 * transaction hashes to report_hashes. A match sets the slot's flag and cancels its timer, which
 * ends sleep_until; take_mined then tells the wait why it woke. The watcher's mutex guards the
 * slot list and round state and is taken before a slot's own mutex, never after it.
 */
#include "chain/block_watcher.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

#include "eth/uint256.hpp"

namespace zolva {
namespace asio = boost::asio;

// With 100 seen last, newest 105 and a maximum of 2, unseen is 5, count is 2 and the span starts
// at 104. If the head went back to 98, only 98 is fetched.
BlockSpan blocks_to_fetch(std::optional<std::uint64_t> last_seen, std::uint64_t newest, std::uint64_t max_count) {
  if (max_count == 0 || (last_seen && *last_seen == newest)) return {};
  // `newest - *last_seen` cannot wrap: it is taken only when newest is the larger.
  const std::uint64_t unseen = last_seen && *last_seen < newest ? newest - *last_seen : 1;
  const std::uint64_t count = std::min(unseen, max_count);
  // count <= newest + 1 here, so the first block number cannot wrap either.
  return BlockSpan{newest - (count - 1), count};
}

asio::awaitable<void> WatchSlot::sleep_until(std::chrono::steady_clock::time_point until) {
  // The flag is checked and the timer armed under one lock, so a report either is seen here or
  // finds a pending wait to cancel. Otherwise a report between the two steps would be lost until
  // the timer ran out.
  auto initiation = [this, until](auto handler) {
    std::lock_guard lock(mutex);
    if (mined) {
      // Posted, not called, because the mutex is still held and the handler resumes the coroutine.
      asio::post(timer.get_executor(), [handler = std::move(handler)]() mutable { std::move(handler)(); });
      return;
    }
    // Read before the handler is moved away; the lambda wrapping it does not carry the slot, so it
    // is bound again below.
    auto cancellation = asio::get_associated_cancellation_slot(handler);
    timer.expires_at(until);
    timer.async_wait(asio::bind_cancellation_slot(
        cancellation,
        [handler = std::move(handler)](const boost::system::error_code&) mutable { std::move(handler)(); }));
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation), asio::use_awaitable);
}

bool WatchSlot::take_mined() {
  std::lock_guard lock(mutex);
  return std::exchange(mined, false);
}

void WatchSlot::report_mined() {
  std::lock_guard lock(mutex);
  // If nobody is sleeping the cancel does nothing, but the flag stays and the next sleep_until
  // returns at once.
  mined = true;
  timer.cancel();
}

BlockWatcher::BlockWatcher(std::shared_ptr<const JsonRpcClient> rpc, std::chrono::milliseconds poll_interval)
    : rpc_(std::move(rpc)), poll_interval_(poll_interval) {}

std::shared_ptr<WatchSlot> BlockWatcher::watch(const asio::any_io_executor& executor, const Bytes32& hash) {
  auto slot = std::make_shared<WatchSlot>(executor, hash);
  std::lock_guard lock(mutex_);
  slots_.push_back(slot);
  return slot;
}

void BlockWatcher::unwatch(const std::shared_ptr<WatchSlot>& slot) {
  // report_hashes holds this mutex throughout, so once unwatch returns no report reaches the slot.
  std::lock_guard lock(mutex_);
  std::erase(slots_, slot);
}

void BlockWatcher::report_hashes(const std::vector<Bytes32>& hashes) {
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) {
    if (std::find(hashes.begin(), hashes.end(), slot->hash) != hashes.end()) slot->report_mined();
  }
}

asio::awaitable<void> BlockWatcher::scan(BlockSpan span) {
  for (std::uint64_t i = 0; i < span.count; ++i) {
    const std::uint64_t number = span.first + i;
    // The false asks for transaction hashes instead of full transaction objects, hence the string
    // entries below.
    OrderedJson params = OrderedJson::array({quantity_text(number), false});
    auto block = co_await rpc_->request("eth_getBlockByNumber", std::move(params));
    // A failed request, or a block the node does not have yet: the next round tries again.
    if (!block || block->is_null()) co_return;
    std::vector<Bytes32> hashes;
    if (const auto transactions = block->find("transactions"); block->is_object() && transactions != block->end() &&
                                                                transactions->is_array()) {
      for (const Json& entry : *transactions) {
        if (!entry.is_string()) continue;
        if (auto hash = parse_bytes32(entry.get<std::string>())) hashes.push_back(*hash);
      }
    }
    report_hashes(hashes);
    // Moved on block by block, after reporting: if 101 succeeds and 102 fails, a next round with
    // 102 still newest fetches 102 alone.
    last_seen_ = number;
  }
}

asio::awaitable<void> BlockWatcher::run_round() {
  // A failed request, or a number past the 64 bits of any real chain: the next round tries again.
  const auto newest = co_await rpc_->request_number("eth_blockNumber", OrderedJson::array());
  if (!newest) co_return;
  const BlockSpan span = blocks_to_fetch(last_seen_, *newest, max_blocks_per_round);
  if (span.count > 0) co_await scan(span);
}

void BlockWatcher::round_ended() {
  std::lock_guard lock(mutex_);
  round_running_ = false;
}

asio::awaitable<void> BlockWatcher::follow() {
  {
    // The lock ends with this block, before the co_await, as a mutex must not be held across a
    // suspension.
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    // With a 1000 ms interval, a wait whose timer fires 300 ms after a round began skips its turn,
    // and one at 600 ms may start another.
    if (round_running_ || (last_round_start_ && now - *last_round_start_ < poll_interval_ / 2)) co_return;
    round_running_ = true;
    last_round_start_ = now;
  }
  // Also when the round is cancelled and its frame unwinds.
  struct EndOfRound {
    // If the flag stayed set, every later follow would return at once and no block would be
    // fetched again.
    BlockWatcher& watcher;
    ~EndOfRound() { watcher.round_ended(); }
  } end_of_round{*this};
  co_await run_round();
}

asio::awaitable<void> BlockWatcher::follow_while_waiting() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(poll_interval_);
    auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (error) co_return;
    co_await follow();
    // A cancelled request can look like a failed one, after which the round returns normally, so
    // the state is checked before sleeping again.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return;
  }
}

}  // namespace zolva
