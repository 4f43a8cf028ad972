#include "app/program.hpp"

#include <boost/asio/co_spawn.hpp>
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/run_server.hpp"
#include "net/runtime.hpp"

namespace zolva {

int run_program(const HttpServerLimits& limits, const ProviderLimits& chain_limits) {
  // Blocks of this size and larger (request bodies, upstream answers) get pages of their own
  // that go back to the system when freed. A fixed threshold also stops the allocator from
  // raising it after a burst of large blocks, which would keep their memory in the heap.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  // A client that goes away must not kill the process through a write to its closed pipe.
  std::signal(SIGPIPE, SIG_IGN);

  std::optional<Runtime> runtime;
  try {
    runtime.emplace(default_worker_count());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    return 101;
  }

  const ExecutorPool executors = runtime->executors();
  std::optional<std::expected<void, ErrorChain>> outcome;
  boost::asio::co_spawn(
      executors.first(), run_server(process_environment(), executors, limits, chain_limits),
      [&](std::exception_ptr error, std::expected<void, ErrorChain> result) {
        if (error) {
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            result = std::unexpected(ErrorChain{e.what(), {}});
          }
        }
        outcome = std::move(result);
        runtime->stop();
      });

  try {
    runtime->run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    runtime->stop();
    return 101;
  }

  if (outcome && !*outcome) {
    const std::string text = startup_error_text(outcome->error());
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace zolva
