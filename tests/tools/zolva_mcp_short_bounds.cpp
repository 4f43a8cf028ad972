// The server with time and memory bounds short enough for the integration tests to see them
// act without waiting half a minute: a body must arrive within 1 s, an answer must be written
// within 0.5 s, a connection may wait 2 s for a request head, and bodies over 16 KiB may hold
// 1 MiB together; a request to the node gives up after 2 s, a receipt wait after 5 s, and a
// receipt wait whose receipt requests have all failed for 3 s.
#include "app/program.hpp"

int main() {
  using namespace std::chrono_literals;
  zolva::HttpServerLimits limits;
  limits.head_timeout = 2s;
  limits.body_timeout = 1s;
  limits.write_timeout = 500ms;
  limits.body_memory = std::size_t{1} << 20;
  zolva::ProviderLimits chain_limits;
  chain_limits.request_timeout = 2s;
  chain_limits.receipt_timeout = 5s;
  chain_limits.receipt_failure_window = 3s;
  return zolva::run_program(limits, chain_limits);
}
