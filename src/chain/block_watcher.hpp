// Follows the chain's new blocks for the receipt waits and tells each wait when a block holds
// its transaction.
//
// The rounds run inside the waits themselves, not in a task of their own: beside its receipt
// polls each open wait runs `follow_while_waiting`, which asks the watcher to `follow` once per
// poll interval; `follow` runs one round unless another wait is running one or one began less
// than half a poll interval ago. A wait that ends cancels its loop together with a round still
// running (its request to the node is stopped), so no request of the watcher outlives the tool
// calls (and with them the HTTP client) or polls an idle node for the rest of the process.
//
// A round asks the node for the newest block number and fetches the newest blocks not seen
// yet, at most `max_blocks_per_round` of them: after an idle gap the older blocks are skipped,
// as the waits' own receipt polls cover them. A round that fails or hangs only delays these
// reports: the waits go on polling their receipts.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "chain/json_rpc_client.hpp"
#include "common/hex.hpp"

namespace zolva {

// The blocks that one round fetches: `count` blocks from `first` up to the newest.
struct BlockSpan {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// Nothing when `newest` is the block seen last; otherwise the newest blocks after the last one
// seen, at most `max_count` of them. Only the newest when none was seen yet or the node's head
// went back (a reorganisation, or another node behind a load balancer). Never wraps, whatever
// the numbers.
[[nodiscard]] BlockSpan blocks_to_fetch(std::optional<std::uint64_t> last_seen, std::uint64_t newest,
                                        std::uint64_t max_count);

// One receipt wait's meeting point with the watcher. The wait sleeps on `timer`, which lives on
// the wait's executor; a round run by another wait wakes it early by cancelling that timer. Both
// sides set and cancel the timer under `mutex`; the wait's own cancellation (its `||` partner
// ending first) cancels the sleep outside it, which Asio makes safe against a concurrent cancel.
struct WatchSlot {
  WatchSlot(const boost::asio::any_io_executor& executor, const Bytes32& transaction_hash)
      : timer(executor), hash(transaction_hash) {}

  // Sleeps until `until` or an earlier report; returns at once if a report is already waiting.
  // The sleep can be cancelled through the awaiting operation's cancellation slot.
  [[nodiscard]] boost::asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point until);

  // Whether a block holding the transaction has been reported since the last call.
  [[nodiscard]] bool take_mined();
  void report_mined();

  std::mutex mutex;
  boost::asio::steady_timer timer;
  const Bytes32 hash;
  bool mined = false;
};

class BlockWatcher {
 public:
  static constexpr std::uint64_t max_blocks_per_round = 2;

  BlockWatcher(std::shared_ptr<const JsonRpcClient> rpc, std::chrono::milliseconds poll_interval);

  // Registers a wait for `hash`; its timer runs on `executor`.
  [[nodiscard]] std::shared_ptr<WatchSlot> watch(const boost::asio::any_io_executor& executor, const Bytes32& hash);
  void unwatch(const std::shared_ptr<WatchSlot>& slot);
  // A round a poll interval from now and at every poll interval after it; ends only when
  // cancelled.
  [[nodiscard]] boost::asio::awaitable<void> follow_while_waiting();

 private:
  using Clock = std::chrono::steady_clock;
  // One round, unless one is running or began less than half a poll interval ago.
  [[nodiscard]] boost::asio::awaitable<void> follow();
  // Fetches the blocks of `span`, reporting what they hold.
  [[nodiscard]] boost::asio::awaitable<void> scan(BlockSpan span);
  [[nodiscard]] boost::asio::awaitable<void> run_round();
  void report_hashes(const std::vector<Bytes32>& hashes);
  void round_ended();

  const std::shared_ptr<const JsonRpcClient> rpc_;
  const std::chrono::milliseconds poll_interval_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<WatchSlot>> slots_;
  bool round_running_ = false;
  std::optional<Clock::time_point> last_round_start_;
  std::optional<std::uint64_t> last_seen_;  // touched only by the wait running the round
};

}  // namespace zolva
