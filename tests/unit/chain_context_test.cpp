/*
 * Checks how connect_chain turns a node URL and a wallet into a chain context, and how it words a
 * refusal. The fixture builds a signer from a fixed key and an HTTP client on its own io_context,
 * and both tests pass URL texts through its connect helper. Neither test runs the io_context, so
 * what is compared is what connect_chain settles before it returns.
 */
#include "chain/chain_context.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

namespace zolva {
namespace {

class ConnectChain : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so connect can dereference
  // signer_ without checking it.
  void SetUp() override {
    auto key = WalletKey::from_hex(
        "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
    ASSERT_TRUE(key.has_value());
    auto made = Signer::from_key(std::move(*key));
    ASSERT_TRUE(made.has_value());
    signer_.emplace(std::move(*made));
    auto http = HttpClient::create(io_.get_executor());
    ASSERT_TRUE(http.has_value());
    http_ = std::move(*http);
  }

  Result<ChainContext> connect(std::string_view url) { return connect_chain(url, *signer_, http_, io_.get_executor()); }

  // Declared first and so destroyed last: the client made on its executor is released before the
  // context goes away.
  boost::asio::io_context io_;
  std::shared_ptr<HttpClient> http_;
  std::optional<Signer> signer_;
};

TEST_F(ConnectChain, KeepsTheSerialisedUrlAndTheWalletAddress) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://ethereum-sepolia-rpc.example.org", "https://ethereum-sepolia-rpc.example.org/"},
      {"HTTP://LocalHost:8545", "http://localhost:8545/"},
      {"http://127.0.0.1:8545/rpc?key=a b", "http://127.0.0.1:8545/rpc?key=a%20b"},
      // No authority, but a URL all the same: the mistake shows only at the first request.
      {"localhost:8545", "localhost:8545"},
  };
  for (const auto& [input, href] : cases) {
    const auto context = connect(input);
    ASSERT_TRUE(context.has_value()) << input << ": " << context.error();
    // The text is compared exactly, so the lowered scheme and host, the added root slash and the
    // escaped blank in the query all count.
    EXPECT_EQ(context->rpc_url, href);
    EXPECT_EQ(to_checksum_address(context->wallet_address),
              "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23");
  }
}

TEST_F(ConnectChain, PrefixesTheParserMessage) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"127.0.0.1:8545", "bad ZOLVA_RPC_URL: relative URL without a base"},
      {"not a url", "bad ZOLVA_RPC_URL: relative URL without a base"},
      {"", "bad ZOLVA_RPC_URL: relative URL without a base"},
      {"http://", "bad ZOLVA_RPC_URL: empty host"},
      {"http://node:99999", "bad ZOLVA_RPC_URL: invalid port number"},
      {"http://[::1", "bad ZOLVA_RPC_URL: invalid IPv6 address"},
  };
  for (const auto& [input, message] : cases) {
    const auto context = connect(input);
    ASSERT_FALSE(context.has_value()) << input;
    EXPECT_EQ(context.error(), message);
  }
}

}  // namespace
}  // namespace zolva
