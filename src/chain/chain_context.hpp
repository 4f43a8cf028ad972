// The wallet's hold on the chain: the JSON-RPC provider with the wallet as its signer, and the
// wallet's address.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "chain/json_rpc_provider.hpp"
#include "common/hex.hpp"
#include "common/result.hpp"
#include "eth/wallet.hpp"
#include "net/http_client.hpp"

namespace zolva {

struct ChainContext {
  std::shared_ptr<const JsonRpcProvider> provider;
  Address wallet_address{};
  std::string rpc_url;  // the endpoint as the URL parser serialised it
};

// Parses the RPC URL (WHATWG rules) and builds the provider on the shared HTTP client with a
// copy of the signer; makes no request. Error: "bad ZOLVA_RPC_URL: {}".
[[nodiscard]] Result<ChainContext> connect_chain(std::string_view rpc_url, const Signer& signer,
                                                 std::shared_ptr<const HttpClient> http,
                                                 boost::asio::any_io_executor executor, ProviderLimits limits = {});

}  // namespace zolva
