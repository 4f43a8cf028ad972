// zolva-mcp: an MCP server for the Zolva prediction-market exchange.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <sched.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "main/run_server.hpp"

namespace {

namespace asio = boost::asio;

// The runtime's default worker count: the CPUs this process may run on.
unsigned worker_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // hardware_concurrency may return 0 when the count is unknown, and at least one thread is
  // needed.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main() {
  // A client that goes away must not kill the process through a write to its closed pipe.
  std::signal(SIGPIPE, SIG_IGN);

  // Optional so that it can be built inside the `try` yet outlive it. It is declared before
  // `workers`, whose threads use it.
  std::optional<asio::io_context> runtime;
  std::vector<std::thread> workers;
  const unsigned threads = worker_count();
  try {
    runtime.emplace(static_cast<int>(threads));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    return 101;
  }

  std::optional<std::expected<void, zolva::ErrorChain>> outcome;
  // This only queues the server; nothing runs until a thread calls run(). The completion handler
  // turns an exception into the same ErrorChain as a returned failure.
  asio::co_spawn(*runtime, zolva::run_server(zolva::process_environment()),
                 [&](std::exception_ptr error, std::expected<void, zolva::ErrorChain> result) {
                   if (error) {
                     try {
                       std::rethrow_exception(error);
                     } catch (const std::exception& e) {
                       result = std::unexpected(zolva::ErrorChain{e.what(), {}});
                     }
                   }
                   outcome = std::move(result);
                   // Makes run() return in all threads, even if connections still have work
                   // pending.
                   runtime->stop();
                 });

  try {
    // Starts at 1 because the main thread also calls run(): with 4 CPUs, 3 threads are added.
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back([&] { runtime->run(); });
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    runtime->stop();
    // Destroying a thread that is still joinable would terminate the process.
    for (auto& worker : workers) worker.join();
    return 101;
  }
  runtime->run();
  for (auto& worker : workers) worker.join();

  // Read only after the joins, when no worker can still be writing it.
  if (outcome && !*outcome) {
    const std::string text = zolva::startup_error_text(outcome->error());
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 1;
  }
  return 0;
}
