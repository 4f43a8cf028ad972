// The wallet's hold on the chain: the JSON-RPC endpoint and the wallet's address.
#pragma once

#include <string>
#include <string_view>

#include "common/hex.hpp"
#include "common/result.hpp"
#include "eth/wallet.hpp"

namespace zolva {

struct ChainContext {
  std::string rpc_url;  // the endpoint as the URL parser serialised it
  Address wallet_address{};
};

// Parses the RPC URL (WHATWG rules); makes no request. Error: "bad ZOLVA_RPC_URL: {}".
[[nodiscard]] Result<ChainContext> connect_chain(std::string_view rpc_url, const Signer& signer);

}  // namespace zolva
