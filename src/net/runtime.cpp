/*
 * Runs a fixed set of event loops, one thread each, and deals their executors out round-robin.
 * Work guards keep idle loops running, so only a stop ends them; the destructor stops first and
 * joins after, as joining a running loop would block forever.
 */
#include "net/runtime.hpp"

#include <sched.h>

#include <algorithm>

namespace zolva {

namespace asio = boost::asio;

ExecutorPool::ExecutorPool(std::vector<asio::any_io_executor> executors)
    : executors_(std::make_shared<const std::vector<asio::any_io_executor>>(std::move(executors))),
      turn_(std::make_shared<std::atomic<std::size_t>>(0)) {}

asio::any_io_executor ExecutorPool::next() const {
  // Relaxed order suffices, as only the counter itself is shared. With three executors, turns 0 to
  // 3 pick 0, 1, 2, 0.
  const std::size_t turn = turn_->fetch_add(1, std::memory_order_relaxed);
  return (*executors_)[turn % executors_->size()];
}

Runtime::Runtime(unsigned threads) {
  threads = std::max(threads, 1u);
  for (unsigned i = 0; i < threads; ++i) {
    contexts_.push_back(std::make_unique<asio::io_context>(1));
    guards_.push_back(asio::make_work_guard(*contexts_.back()));
  }
}

Runtime::~Runtime() {
  stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

ExecutorPool Runtime::executors() const {
  std::vector<asio::any_io_executor> executors;
  for (const auto& context : contexts_) executors.push_back(context->get_executor());
  return ExecutorPool(std::move(executors));
}

void Runtime::run() {
  for (std::size_t i = 1; i < contexts_.size(); ++i) {
    asio::io_context& context = *contexts_[i];
    // If starting a thread throws, those already started stay in the list for the destructor to
    // join.
    workers_.emplace_back([&context] { context.run(); });
  }
  contexts_.front()->run();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
}

void Runtime::stop() {
  for (auto& context : contexts_) context->stop();
}

unsigned default_worker_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // Reached when the affinity call fails; hardware_concurrency may return 0, hence the floor of
  // one.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace zolva
