// Start-up and serving: everything between the runtime and the process's exit status.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>

#include "chain/json_rpc_provider.hpp"
#include "common/error_chain.hpp"
#include "mcp/config.hpp"
#include "mcp/http_server_limits.hpp"
#include "net/runtime.hpp"

namespace zolva {

// Loads the configuration, builds the shared pieces and serves in local or hosted mode.
// Returns when standard input ends in local mode; never returns in hosted mode once bound.
// `chain_limits` bound the requests to the node and the receipt waits.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErrorChain>> run_server(EnvLookup env,
                                                                                ExecutorPool executors,
                                                                                HttpServerLimits limits,
                                                                                ProviderLimits chain_limits);

// "Error: {message}", then for causes a blank line, "Caused by:" and the causes.
[[nodiscard]] std::string startup_error_text(const ErrorChain& error);

}  // namespace zolva
