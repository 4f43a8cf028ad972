// Follows the chain's new blocks and tells the receipt waits when a block holds their
// transaction.
//
// Started by the first `watch` and kept running, at the poll interval, for as long as the
// watcher exists: each round asks the node for the newest block number and fetches every block
// not seen yet (at most `max_blocks_per_round`, the newest ones; the waits' own receipt polls
// cover anything older). A failed request is reported to every wait that is open at the time.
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
// the wait's executor; the watcher wakes it early by cancelling that timer. Both sides touch the
// timer only under `mutex`.
struct WatchSlot {
  WatchSlot(const boost::asio::any_io_executor& executor, const Bytes32& transaction_hash)
      : timer(executor), hash(transaction_hash) {}

  // Sleeps until `until` or an earlier report; returns at once if a report is already waiting.
  [[nodiscard]] boost::asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point until);

  struct Reports {
    bool mined = false;                  // a block holding the transaction has arrived
    std::optional<std::string> failure;  // the watcher's request failed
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

class BlockWatcher : public std::enable_shared_from_this<BlockWatcher> {
 public:
  static constexpr std::uint64_t max_blocks_per_round = 32;

  BlockWatcher(std::shared_ptr<const JsonRpcClient> rpc, std::chrono::milliseconds poll_interval);

  // Registers a wait for `hash` (starting the watcher on `executor` the first time).
  [[nodiscard]] std::shared_ptr<WatchSlot> watch(const boost::asio::any_io_executor& executor, const Bytes32& hash);
  void unwatch(const std::shared_ptr<WatchSlot>& slot);

 private:
  static boost::asio::awaitable<void> run(std::weak_ptr<BlockWatcher> weak, std::shared_ptr<const JsonRpcClient> rpc,
                                          std::chrono::milliseconds poll_interval);
  // Fetches the blocks after the last one seen up to `newest`; false when a request failed.
  static boost::asio::awaitable<bool> scan(std::weak_ptr<BlockWatcher> weak, const JsonRpcClient& rpc,
                                           std::optional<std::uint64_t>& last_seen, std::uint64_t newest);
  void report_failure(const std::string& message);
  void report_hashes(const std::vector<Bytes32>& hashes);

  const std::shared_ptr<const JsonRpcClient> rpc_;
  const std::chrono::milliseconds poll_interval_;
  std::mutex mutex_;
  bool started_ = false;
  std::vector<std::shared_ptr<WatchSlot>> slots_;
};

}  // namespace zolva
