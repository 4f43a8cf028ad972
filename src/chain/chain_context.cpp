#include "chain/chain_context.hpp"

#include <fmt/format.h>

#include "net/url.hpp"

namespace zolva {

Result<ChainContext> connect_chain(std::string_view rpc_url, const Signer& signer) {
  auto url = parse_url(rpc_url);
  if (!url) return fail(fmt::format("bad ZOLVA_RPC_URL: {}", url.error()));
  ChainContext context;
  context.rpc_url = std::move(url->href);
  context.wallet_address = signer.address();
  return context;
}

}  // namespace zolva
