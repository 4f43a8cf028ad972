// The whole program: the runtime, start-up, serving, and the exit status.
#pragma once

#include "chain/json_rpc_provider.hpp"
#include "mcp/http_server_limits.hpp"

namespace zolva {

// Runs the server until it ends; returns the process's exit status. `limits` are the hosted
// server's bounds (the connection cap is lowered to what the open-files limit allows),
// `chain_limits` those of the requests to the node and of the receipt waits.
[[nodiscard]] int run_program(const HttpServerLimits& limits, const ProviderLimits& chain_limits = {});

}  // namespace zolva
