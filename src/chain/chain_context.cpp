/*
 * Turns the RPC URL text into a provider and the wallet's address; a URL that does not parse ends
 * it before anything is built.
 */
#include "chain/chain_context.hpp"

#include <fmt/format.h>

#include "chain/poll_interval.hpp"
#include "net/url.hpp"

namespace zolva {

Result<ChainContext> connect_chain(std::string_view rpc_url, const Signer& signer,
                                   std::shared_ptr<const HttpClient> http, boost::asio::any_io_executor executor,
                                   ProviderLimits limits) {
  auto url = parse_url(rpc_url);
  if (!url) return fail(fmt::format("bad ZOLVA_RPC_URL: {}", url.error()));
  ChainContext context;
  // The provider takes its own copy of `url->href`, so the move into the context must stay after
  // this.
  context.provider = std::make_shared<const JsonRpcProvider>(std::move(executor), std::move(http), url->href, signer,
                                                             poll_interval_for(*url), limits);
  context.wallet_address = signer.address();
  context.rpc_url = std::move(url->href);
  return context;
}

}  // namespace zolva
