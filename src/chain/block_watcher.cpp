#include "chain/block_watcher.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>

#include "eth/uint256.hpp"

namespace zolva {
namespace asio = boost::asio;

asio::awaitable<void> WatchSlot::sleep_until(std::chrono::steady_clock::time_point until) {
  auto initiation = [this, until](auto handler) {
    std::lock_guard lock(mutex);
    if (unseen_report) {
      asio::post(timer.get_executor(), [handler = std::move(handler)]() mutable { std::move(handler)(); });
      return;
    }
    timer.expires_at(until);
    timer.async_wait([handler = std::move(handler)](const boost::system::error_code&) mutable {
      std::move(handler)();
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation), asio::use_awaitable);
}

WatchSlot::Reports WatchSlot::take_reports() {
  std::lock_guard lock(mutex);
  unseen_report = false;
  return reports;
}

void WatchSlot::report_mined() {
  std::lock_guard lock(mutex);
  reports.mined = true;
  unseen_report = true;
  timer.cancel();
}

void WatchSlot::report_failure(const std::string& message) {
  std::lock_guard lock(mutex);
  if (!reports.failure) reports.failure = message;
  unseen_report = true;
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
  std::lock_guard lock(mutex_);
  std::erase(slots_, slot);
}

void BlockWatcher::report_failure(const std::string& message) {
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) slot->report_failure(message);
}

void BlockWatcher::report_hashes(const std::vector<Bytes32>& hashes) {
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) {
    if (std::find(hashes.begin(), hashes.end(), slot->hash) != hashes.end()) slot->report_mined();
  }
}

asio::awaitable<void> BlockWatcher::scan(std::uint64_t newest) {
  std::uint64_t first = last_seen_ ? *last_seen_ + 1 : newest;
  if (newest >= max_blocks_per_round && first < newest - max_blocks_per_round + 1) {
    first = newest - max_blocks_per_round + 1;
  }
  for (std::uint64_t number = first; number <= newest; ++number) {
    OrderedJson params = OrderedJson::array({quantity_text(number), false});
    auto block = co_await rpc_->request("eth_getBlockByNumber", std::move(params));
    if (!block) {
      report_failure(block.error());
      co_return;
    }
    // Not there yet (a node behind its own head): the next round tries again.
    if (block->is_null()) co_return;
    std::vector<Bytes32> hashes;
    if (const auto transactions = block->find("transactions"); block->is_object() && transactions != block->end() &&
                                                                transactions->is_array()) {
      for (const Json& entry : *transactions) {
        if (!entry.is_string()) continue;
        if (auto hash = parse_bytes32(entry.get<std::string>())) hashes.push_back(*hash);
      }
    }
    report_hashes(hashes);
    last_seen_ = number;
  }
}

asio::awaitable<void> BlockWatcher::run_round() {
  auto newest = co_await rpc_->request("eth_blockNumber", OrderedJson::array());
  Result<Uint256> number = !newest                ? fail(newest.error())
                           : newest->is_string() ? parse_quantity(newest->get<std::string>())
                                                 : fail("the node's block number is not a quantity");
  if (!number) {
    report_failure(number.error());
  } else if (*number > std::numeric_limits<std::uint64_t>::max()) {
    report_failure("the node's block number is out of range");
  } else if (!last_seen_ || *last_seen_ < static_cast<std::uint64_t>(*number)) {
    co_await scan(static_cast<std::uint64_t>(*number));
  }
}

asio::awaitable<void> BlockWatcher::follow() {
  {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (round_running_ || (last_round_start_ && now - *last_round_start_ < poll_interval_ / 2)) co_return;
    round_running_ = true;
    last_round_start_ = now;
  }
  co_await run_round();
  std::lock_guard lock(mutex_);
  round_running_ = false;
}

}  // namespace zolva
