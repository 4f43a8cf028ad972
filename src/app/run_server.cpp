#include "app/run_server.hpp"

#include <boost/asio/this_coro.hpp>
#include <openssl/ssl.h>

#include <cstdio>

#include "app/listen_address.hpp"
#include "app/open_files_limit.hpp"
#include "mcp/http_transport.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/stdio_transport.hpp"
#include "tools/tool_catalogue.hpp"

namespace zolva {
namespace {

namespace asio = boost::asio;

std::unexpected<ErrorChain> startup_failure(std::string message) {
  return std::unexpected(ErrorChain{std::move(message), {}});
}

}  // namespace

asio::awaitable<std::expected<void, ErrorChain>> run_server(EnvLookup env, ExecutorPool executors,
                                                            HttpServerLimits limits, ProviderLimits chain_limits) {
  // Process-wide TLS set-up for the HTTPS and WebSocket connections; already done is fine.
  OPENSSL_init_ssl(0, nullptr);

  Result<Config> config = load_config(env);
  if (!config) co_return startup_failure(std::move(config.error()));

  const auto executor = co_await asio::this_coro::executor;
  auto http = HttpClient::create(executors.all());
  if (!http) co_return std::unexpected(std::move(http.error()));

  std::optional<ChainContext> chain;
  if (config->signer) {
    Result<ChainContext> connected = connect_chain(config->rpc_url, *config->signer, *http, executor, chain_limits);
    if (!connected) co_return startup_failure(std::move(connected.error()));
    chain = std::move(*connected);
  }

  ClobClient clob{config->clob_url, *http};
  Result<ToolRouter> router = build_tool_router();
  if (!router) co_return startup_failure(std::move(router.error()));

  const bool hosted = config->http_addr.has_value();
  if (hosted) {
    for (std::string_view name : HOSTED_REMOVED_TOOLS) router->remove(name);
  }
  const std::string http_addr = config->http_addr.value_or("");
  auto server = std::make_shared<const McpServer>(
      McpServer{std::move(*config), std::move(clob), std::move(*router), *http, std::move(chain)});

  // In both modes many calls may hold upstream connections at once: the soft open-files limit
  // goes up to the hard one.
  const std::size_t open_files_limit = raise_open_files_limit();
  if (!hosted) co_return co_await serve_stdio(std::move(server), executors);

  // Everything that start-up opens is open now; what is left of the open-files limit decides
  // how many connections can be served.
  limits.max_connections = connection_cap(open_files_limit, count_open_files(), limits.max_connections);
  Result<asio::ip::tcp::acceptor> acceptor = bind_listener(executor, http_addr);
  if (!acceptor) co_return startup_failure(std::move(acceptor.error()));
  std::fprintf(stderr, "zolva-mcp: serving read-only MCP on http://%s/mcp\n", http_addr.c_str());
  std::fflush(stderr);
  co_await serve_http(std::move(server), std::move(*acceptor), executors, limits);
  co_return std::expected<void, ErrorChain>{};
}

}  // namespace zolva
