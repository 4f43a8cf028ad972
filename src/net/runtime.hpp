// The asynchronous runtime: one io_context per worker thread.
//
// Each connection and each request is placed on one context and stays there, so its steps run
// on one thread in order without a strand, and the contexts share no scheduler lock. Work that
// crosses contexts (the HTTP client's curl driver, which lives on the first context) does so
// through Asio's thread-safe posting and timer cancellation.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace zolva {

// Hands out the contexts' executors in turn. Cheap to copy; all copies share one counter.
class ExecutorPool {
 public:
  explicit ExecutorPool(std::vector<boost::asio::any_io_executor> executors);
  [[nodiscard]] boost::asio::any_io_executor next() const;
  [[nodiscard]] const boost::asio::any_io_executor& first() const { return executors_->front(); }
  [[nodiscard]] const std::vector<boost::asio::any_io_executor>& all() const { return *executors_; }

 private:
  std::shared_ptr<const std::vector<boost::asio::any_io_executor>> executors_;
  std::shared_ptr<std::atomic<std::size_t>> turn_;
};

class Runtime {
 public:
  // Throws what the operating system refuses (no epoll, no eventfd).
  explicit Runtime(unsigned threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  [[nodiscard]] ExecutorPool executors() const;
  // Runs every context, the first on the calling thread, until `stop`. Throws when a worker
  // thread cannot be started.
  void run();
  // Safe from any thread.
  void stop();

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<WorkGuard> guards_;
  std::vector<std::thread> workers_;
};

// The CPUs this process may run on (its affinity), at least one.
[[nodiscard]] unsigned default_worker_count();

}  // namespace zolva
