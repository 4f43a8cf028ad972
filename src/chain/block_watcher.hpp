// Follows the chain's new blocks for the receipt waits and tells each wait when a block holds
// its transaction.
//
// The rounds run inside the waits themselves, not in a task of their own: at each of its ticks a
// wait asks the watcher to `follow`, which runs one round unless another wait is running one or
// one began less than half a poll interval ago. So while any wait is open the chain is followed
// about once per poll interval, and once the last wait has ended nothing is left running: no
// request of the watcher can outlive the tool calls (and with them the HTTP client) or poll an
// idle node for the rest of the process.
//
// A round asks the node for the newest block number and fetches every block not seen yet (at
// most `max_blocks_per_round`, the newest ones; the waits' own receipt polls cover anything
// older). A failed request is reported to every wait that is open at the time.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chain/json_rpc_client.hpp"
#include "common/hex.hpp"

namespace zolva {

// One receipt wait's meeting point with the watcher. The wait sleeps on `timer`, which lives on
// the wait's executor; a round run by another wait wakes it early by cancelling that timer. Both
// sides touch the timer only under `mutex`.
struct WatchSlot {
  WatchSlot(const boost::asio::any_io_executor& executor, const Bytes32& transaction_hash)
      : timer(executor), hash(transaction_hash) {}

  // Sleeps until `until` or an earlier report; returns at once if a report is already waiting.
  [[nodiscard]] boost::asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point until);

  struct Reports {
    bool mined = false;                  // a block holding the transaction has arrived
    std::optional<std::string> failure;  // a round's request failed
  };
  // What the watcher has reported so far; marks the reports as seen.
  [[nodiscard]] Reports take_reports();

  void report_mined();
  void report_failure(const std::string& message);

  std::mutex mutex;
  boost::asio::steady_timer timer;
  const Bytes32 hash;
  Reports reports;
  bool unseen_report = false;
};

class BlockWatcher {
 public:
  static constexpr std::uint64_t max_blocks_per_round = 32;

  BlockWatcher(std::shared_ptr<const JsonRpcClient> rpc, std::chrono::milliseconds poll_interval);

  // Registers a wait for `hash`; its timer runs on `executor`.
  [[nodiscard]] std::shared_ptr<WatchSlot> watch(const boost::asio::any_io_executor& executor, const Bytes32& hash);
  void unwatch(const std::shared_ptr<WatchSlot>& slot);
  // One round, unless one is running or began less than half a poll interval ago.
  [[nodiscard]] boost::asio::awaitable<void> follow();

 private:
  using Clock = std::chrono::steady_clock;
  // Fetches the blocks after the last one seen up to `newest`, reporting what they hold.
  [[nodiscard]] boost::asio::awaitable<void> scan(std::uint64_t newest);
  [[nodiscard]] boost::asio::awaitable<void> run_round();
  void report_failure(const std::string& message);
  void report_hashes(const std::vector<Bytes32>& hashes);

  const std::shared_ptr<const JsonRpcClient> rpc_;
  const std::chrono::milliseconds poll_interval_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<WatchSlot>> slots_;
  bool round_running_ = false;
  std::optional<Clock::time_point> last_round_start_;
  std::optional<std::uint64_t> last_seen_;  // touched only by the wait running the round
};

}  // namespace zolva
