// zolva-mcp: an MCP server for the Zolva prediction-market exchange.
#include <boost/asio/co_spawn.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/run_server.hpp"
#include "net/runtime.hpp"

int main() {
  // A client that goes away must not kill the process through a write to its closed pipe.
  std::signal(SIGPIPE, SIG_IGN);

  std::optional<zolva::Runtime> runtime;
  try {
    runtime.emplace(zolva::default_worker_count());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    return 101;
  }

  const zolva::ExecutorPool executors = runtime->executors();
  std::optional<std::expected<void, zolva::ErrorChain>> outcome;
  boost::asio::co_spawn(
      executors.first(), zolva::run_server(zolva::process_environment(), executors),
      [&](std::exception_ptr error, std::expected<void, zolva::ErrorChain> result) {
        if (error) {
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            result = std::unexpected(zolva::ErrorChain{e.what(), {}});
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
    const std::string text = zolva::startup_error_text(outcome->error());
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 1;
  }
  return 0;
}
