#include "chain/json_rpc_provider.hpp"

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>

#include <future>
#include <mutex>
#include <numeric>
#include <set>
#include <variant>

#include "eth/eip1559_transaction.hpp"
#include "eth/keccak.hpp"
#include "support/local_http_server.hpp"

namespace zolva {
namespace {

using namespace std::chrono_literals;
using test::LocalServer;

// A JSON-RPC node on 127.0.0.1 scripted by `answer(method, params)`: the result as JSON text,
// nullopt to leave the request unanswered, `hang_up` to close the connection without answering,
// or a text that starts with "HTTP/1.1 " to send as the whole response. Records the methods in
// arrival order.
class FakeNode {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& method, const Json& params)>;
  static constexpr std::string_view hang_up = "(hang up)";

  explicit FakeNode(Answer answer)
      : answer_(std::move(answer)), server_([this](test::tcp::socket socket, LocalServer&) { return serve(std::move(socket)); }) {}

  [[nodiscard]] std::string url() const { return server_.url("/"); }
  [[nodiscard]] std::vector<std::string> methods() const {
    std::lock_guard lock(mutex_);
    return methods_;
  }
  [[nodiscard]] std::size_t count(std::string_view method) const {
    const auto all = methods();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), method));
  }

 private:
  boost::asio::awaitable<void> serve(test::tcp::socket socket) {
    std::string buffer;
    while (auto head = co_await test::read_request_head(socket, buffer)) {
      const auto request_body = co_await test::read_request_body(socket, *head, buffer);
      if (!request_body) co_return;
      const Json request = Json::parse(*request_body);
      const std::string method = request["method"];
      {
        std::lock_guard lock(mutex_);
        methods_.push_back(method);
      }
      const auto result = answer_(method, request["params"]);
      if (!result) {
        co_await test::sleep_for(std::chrono::minutes(5));
        co_return;
      }
      if (*result == hang_up) co_return;
      if (result->starts_with("HTTP/1.1 ")) {
        co_await test::write_text(socket, *result);
        continue;
      }
      const std::string body = R"({"jsonrpc":"2.0","id":)" + request["id"].dump() + R"(,"result":)" + *result + "}";
      co_await test::write_text(socket, test::http_response(200, body));
    }
  }

  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<std::string> methods_;
  LocalServer server_;
};

std::string json_string(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A receipt naming `hash`, with the given status.
std::string receipt_for(const std::string& hash, std::string_view status = "0x1") {
  return R"({"status":")" + std::string(status) + R"(","transactionHash":")" + hash + R"("})";
}

// Answers everything a send needs; receipts come from `receipt(hash)`. It holds no transaction
// that anyone asks for by hash.
FakeNode::Answer mining_node(std::function<std::string(const std::string& hash)> receipt,
                             std::function<std::optional<std::string>()> block_number = [] { return json_string("0x10"); },
                             std::function<std::string(const std::string& hash)> block = nullptr) {
  auto last_hash = std::make_shared<std::string>();
  auto hash_mutex = std::make_shared<std::mutex>();
  return [=](const std::string& method, const Json& params) -> std::optional<std::string> {
    if (method == "eth_estimateGas") return json_string("0x5208");
    if (method == "eth_feeHistory") return R"({"baseFeePerGas":["0x1","0x2"],"reward":[["0x3"]]})";
    if (method == "eth_chainId") return json_string("0xaa36a7");
    if (method == "eth_getTransactionCount") return json_string("0x0");
    if (method == "eth_sendRawTransaction") {
      const std::string raw = params[0];
      const auto bytes = parse_hex_bytes(raw, (raw.size() - 2) / 2);
      const std::string hash = to_0x_hex(keccak256(std::span<const std::uint8_t>(*bytes)));
      std::lock_guard lock(*hash_mutex);
      *last_hash = hash;
      return json_string(hash);
    }
    if (method == "eth_getTransactionReceipt") return receipt(params[0]);
    if (method == "eth_getTransactionByHash") return "null";
    if (method == "eth_blockNumber") return block_number();
    if (method == "eth_getBlockByNumber") {
      std::lock_guard lock(*hash_mutex);
      return block ? block(*last_hash) : R"({"transactions":[]})";
    }
    return std::nullopt;
  };
}

class JsonRpcProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.clear_proxies();
    auto http = HttpClient::create(boost::asio::make_strand(runtime_.executor()));
    ASSERT_TRUE(http.has_value());
    http_ = *http;
    auto key = WalletKey::from_hex("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
    signer_ = Signer::from_key(std::move(*key));
  }

  std::shared_ptr<JsonRpcProvider> provider(const FakeNode& node, ProviderLimits limits = {},
                                            std::chrono::milliseconds poll = 50ms) {
    return std::make_shared<JsonRpcProvider>(runtime_.executor(), http_, node.url(), *signer_, poll, limits);
  }

  test::ScopedEnvironment environment_;
  test::ClientRuntime runtime_;
  std::shared_ptr<HttpClient> http_;
  std::optional<Signer> signer_;
  const Address target_ = *parse_address_bytes("0x3e5f7a9b1c2d4e6f8a0b1c2d3e4f5a6b7c8d9e0f");
};

TEST_F(JsonRpcProviderTest, ANodeThatNeverAnswersIsGivenUpAfterTheRequestTimeout) {
  FakeNode node([](const std::string&, const Json&) { return std::nullopt; });
  const auto chain = provider(node, ProviderLimits{300ms, 300'000ms});
  const auto balance = runtime_.run(chain->get_balance(target_));
  ASSERT_FALSE(balance.has_value());
  EXPECT_EQ(balance.error(), "the node did not answer eth_getBalance within 0.3 seconds");
}

TEST_F(JsonRpcProviderTest, AReceiptThatNeverComesIsGivenUpAfterTheReceiptTimeout) {
  FakeNode node(mining_node([](const std::string&) { return "null"; }));
  const auto chain = provider(node, ProviderLimits{60'000ms, 600ms});
  const auto hash = runtime_.run(chain->send_transaction(target_, {}));
  ASSERT_TRUE(hash.has_value()) << hash.error().message;
  const auto started = std::chrono::steady_clock::now();
  const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
  ASSERT_FALSE(receipt.has_value());
  EXPECT_EQ(receipt.error(), "no receipt within 0.6 seconds");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
  // Asked at once and then at every poll interval, not in a tight loop.
  EXPECT_GE(node.count("eth_getTransactionReceipt"), 5u);
  EXPECT_LE(node.count("eth_getTransactionReceipt"), 20u);
}

TEST_F(JsonRpcProviderTest, AReceiptAlreadyThereEndsTheWaitAtOnce) {
  FakeNode node(mining_node([](const std::string& hash) { return receipt_for(hash); }));
  const auto chain = provider(node, {}, 10'000ms);
  const auto hash = runtime_.run(chain->send_transaction(target_, {}));
  ASSERT_TRUE(hash.has_value()) << hash.error().message;
  const auto started = std::chrono::steady_clock::now();
  const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(*receipt, ReceiptStatus::succeeded);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5'000ms);
}

// The block watcher follows the chain only while a wait is open: once the last one has ended no
// request of the provider is left running (none can outlive the tool call that sent it).
TEST_F(JsonRpcProviderTest, NothingPollsTheNodeOnceTheLastWaitHasEnded) {
  std::atomic<int> receipt_polls{0};
  FakeNode node(mining_node([&](const std::string& hash) { return ++receipt_polls < 4 ? "null" : receipt_for(hash); }));
  const auto chain = provider(node, {}, 20ms);
  const auto hash = runtime_.run(chain->send_transaction(target_, {}));
  ASSERT_TRUE(hash.has_value()) << hash.error().message;
  const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_GE(node.count("eth_blockNumber"), 1u);
  // A round's request written just before the wait ended may reach the node a moment later, as
  // the wait cancelled it: let it land before counting. A round left running would send about
  // fifteen more in the 300 ms after.
  std::this_thread::sleep_for(100ms);
  const std::size_t requests = node.methods().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(node.methods().size(), requests);
}

// A status other than 0 or 1 makes a receipt as unreadable as one without any: it is asked for
// again until the failure window is over, and is never a success or a revert.
TEST_F(JsonRpcProviderTest, ReceiptStatusesAndStateRoots) {
  // The awaited hash goes in place of HASH.
  const std::pair<std::string, std::variant<ReceiptStatus, std::string>> cases[] = {
      {R"({"status":"0x1","transactionHash":"HASH"})", ReceiptStatus::succeeded},
      {R"({"status":"0x0","transactionHash":"HASH"})", ReceiptStatus::reverted},
      {R"({"root":"0x)" + std::string(64, 'a') + R"(","transactionHash":"HASH"})", ReceiptStatus::succeeded},
      {R"({"blockHash":"0x1","transactionHash":"HASH"})", "the node's receipt has no status"},
      {R"({"status":"0x2","transactionHash":"HASH"})", "the node's receipt status 0x2 is neither 0 nor 1"},
      {R"({"status":"0x100000000000000000000000000000001","transactionHash":"HASH"})",
       "the node's receipt status 0x100000000000000000000000000000001 is neither 0 nor 1"},
      {R"({"status":"1","transactionHash":"HASH"})", "the node's receipt status is not a quantity"},
  };
  for (const auto& [receipt_text, expected] : cases) {
    std::atomic<int> receipt_requests = 0;
    FakeNode node(mining_node([&](const std::string& hash) {
      ++receipt_requests;
      std::string text = receipt_text;
      text.replace(text.find("HASH"), 4, hash);
      return text;
    }));
    const auto chain = provider(node, ProviderLimits{60'000ms, 300'000ms, 200ms});
    const auto hash = runtime_.run(chain->send_transaction(target_, {}));
    ASSERT_TRUE(hash.has_value()) << hash.error().message;
    const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
    if (const auto* status = std::get_if<ReceiptStatus>(&expected)) {
      ASSERT_TRUE(receipt.has_value()) << receipt_text << ": " << receipt.error();
      EXPECT_EQ(*receipt, *status) << receipt_text;
    } else {
      ASSERT_FALSE(receipt.has_value()) << receipt_text;
      EXPECT_EQ(receipt.error(), std::get<std::string>(expected));
      EXPECT_GE(receipt_requests.load(), 3) << receipt_text;
    }
  }
}

// The block rounds only speed a wait up: a round that fails, hangs or meets an absurd block
// number leaves the wait polling its receipt until the receipt comes.
TEST_F(JsonRpcProviderTest, NoBlockRoundEndsOrHoldsAWait) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>()> block_number;
    std::function<std::string(const std::string&)> block;  // null: the block request hangs
  };
  const auto empty_block = [](const std::string&) { return std::string(R"({"transactions":[]})"); };
  const Case cases[] = {
      {"a block number that is not a quantity", [] { return std::optional<std::string>("true"); }, empty_block},
      {"a block number that never comes", [] { return std::optional<std::string>(); }, empty_block},
      {"the largest 64-bit block number", [] { return std::optional<std::string>(R"("0xffffffffffffffff")"); }, empty_block},
      {"a block number past 64 bits", [] { return std::optional<std::string>(R"("0x10000000000000000")"); }, empty_block},
      {"a block that never comes", [] { return std::optional<std::string>(R"("0x10")"); }, nullptr},
  };
  for (const Case& c : cases) {
    std::atomic<int> receipt_polls{0};
    auto base = mining_node([&](const std::string& hash) { return ++receipt_polls < 6 ? "null" : receipt_for(hash); },
                            c.block_number, c.block ? c.block : empty_block);
    FakeNode node([&](const std::string& method, const Json& params) -> std::optional<std::string> {
      if (method == "eth_getBlockByNumber" && !c.block) return std::nullopt;
      return base(method, params);
    });
    const auto chain = provider(node, ProviderLimits{60'000ms, 60'000ms}, 20ms);
    const auto hash = runtime_.run(chain->send_transaction(target_, {}));
    ASSERT_TRUE(hash.has_value()) << hash.error().message;
    const auto started = std::chrono::steady_clock::now();
    const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
    ASSERT_TRUE(receipt.has_value()) << c.name << ": " << receipt.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5'000ms) << c.name;
    // A round fetches at most the newest blocks: no run of block requests.
    EXPECT_LE(node.count("eth_getBlockByNumber"), 2 * node.count("eth_blockNumber")) << c.name;
  }
}

// The wait ends at its bound even while a block request and its own receipt request hang.
TEST_F(JsonRpcProviderTest, AWaitEndsAtItsBoundWhateverHangs) {
  for (const char* hanging : {"eth_getBlockByNumber", "eth_getTransactionReceipt"}) {
    std::atomic<int> receipt_polls{0};
    auto base = mining_node([](const std::string&) { return "null"; });
    FakeNode node([&](const std::string& method, const Json& params) -> std::optional<std::string> {
      // The receipt request hangs from its third poll on, after a block round has begun.
      if (method == std::string(hanging) && (method != "eth_getTransactionReceipt" || ++receipt_polls > 2)) {
        return std::nullopt;
      }
      return base(method, params);
    });
    const auto chain = provider(node, ProviderLimits{60'000ms, 600ms}, 50ms);
    const auto hash = runtime_.run(chain->send_transaction(target_, {}));
    ASSERT_TRUE(hash.has_value()) << hash.error().message;
    const auto started = std::chrono::steady_clock::now();
    const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(receipt.has_value()) << hanging;
    EXPECT_EQ(receipt.error(), "no receipt within 0.6 seconds") << hanging;
    EXPECT_GE(waited, 600ms) << hanging;
    EXPECT_LT(waited, 3'000ms) << hanging;
  }
}

// A failed receipt request is a hiccup, whatever its kind: the wait asks again at the next poll
// and ends with the receipt once the node gives it.
TEST_F(JsonRpcProviderTest, FailedReceiptRequestsAreAskedAgain) {
  struct Case {
    const char* name;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"HTTP 429", test::http_response(429, "Too Many Requests")},
      {"HTTP 503", test::http_response(503, "Service Unavailable")},
      {"a JSON-RPC error", R"(null,"error":{"code":-32005,"message":"limit exceeded"})"},
      {"no answer", std::nullopt},
      {"the connection closed", std::string(FakeNode::hang_up)},
      {"not JSON", "["},
      {"not an object", "true"},
      {"no status", R"({"transactionHash":"HASH"})"},
  };
  for (const Case& c : cases) {
    std::atomic<int> receipt_polls{0};
    auto base = mining_node([](const std::string& hash) { return receipt_for(hash); });
    FakeNode node([&](const std::string& method, const Json& params) -> std::optional<std::string> {
      if (method != "eth_getTransactionReceipt" || ++receipt_polls > 3) return base(method, params);
      if (!c.failure) return std::nullopt;
      std::string text = *c.failure;
      if (const auto at = text.find("HASH"); at != std::string::npos) text.replace(at, 4, params[0].get<std::string>());
      return text;
    });
    const auto chain = provider(node, ProviderLimits{300ms, 60'000ms, 30'000ms}, 20ms);
    const auto hash = runtime_.run(chain->send_transaction(target_, {}));
    ASSERT_TRUE(hash.has_value()) << hash.error().message;
    const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
    ASSERT_TRUE(receipt.has_value()) << c.name << ": " << receipt.error();
    EXPECT_EQ(*receipt, ReceiptStatus::succeeded) << c.name;
    // Three failures, then the receipt (a closed connection may be retried by the transport).
    EXPECT_GE(receipt_polls.load(), 4) << c.name;
  }
}

// Receipt requests that keep failing end the wait with the last one's error once they have failed
// for the whole window, polling at the poll interval meanwhile; the wait's bound still comes first
// when it is the shorter.
TEST_F(JsonRpcProviderTest, ReceiptRequestsThatKeepFailingEndTheWaitAfterTheWindow) {
  struct Case {
    std::chrono::milliseconds window;
    std::chrono::milliseconds bound;
    bool ends_with_last_error;
  };
  for (const Case& c : {Case{500ms, 60'000ms, true}, Case{60'000ms, 600ms, false}}) {
    std::atomic<int> receipt_polls{0};
    auto base = mining_node([](const std::string& hash) { return receipt_for(hash); });
    FakeNode node([&](const std::string& method, const Json& params) -> std::optional<std::string> {
      if (method != "eth_getTransactionReceipt") return base(method, params);
      return R"(null,"error":{"code":-32005,"message":"busy )" + std::to_string(++receipt_polls) + R"("})";
    });
    const auto chain = provider(node, ProviderLimits{60'000ms, c.bound, c.window}, 50ms);
    const auto hash = runtime_.run(chain->send_transaction(target_, {}));
    ASSERT_TRUE(hash.has_value()) << hash.error().message;
    const auto started = std::chrono::steady_clock::now();
    const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(receipt.has_value());
    const int polls = receipt_polls.load();
    if (c.ends_with_last_error) {
      EXPECT_EQ(receipt.error(), "server returned an error response: error code -32005: busy " + std::to_string(polls));
      EXPECT_GE(waited, c.window);
    } else {
      EXPECT_EQ(receipt.error(), "no receipt within 0.6 seconds");
      EXPECT_GE(waited, c.bound);
    }
    EXPECT_LT(waited, 5'000ms);
    // Asked at every poll interval through the failures, not in a tight loop.
    EXPECT_GE(polls, 5);
    EXPECT_LE(polls, 20);
  }
}

// Any answer, even one without a receipt, ends a run of failures: failures that come between
// answers never add up to the window, however long the wait.
TEST_F(JsonRpcProviderTest, AnAnswerBetweenFailuresStartsTheWindowAfresh) {
  std::atomic<int> receipt_polls{0};
  const auto started = std::chrono::steady_clock::now();
  auto base = mining_node([](const std::string& hash) { return receipt_for(hash); });
  FakeNode node([&](const std::string& method, const Json& params) -> std::optional<std::string> {
    if (method != "eth_getTransactionReceipt") return base(method, params);
    if (std::chrono::steady_clock::now() - started > 1'500ms) return base(method, params);
    // Two failures, then no receipt yet, and again.
    if (++receipt_polls % 3 != 0) return test::http_response(429, "Too Many Requests");
    return "null";
  });
  const auto chain = provider(node, ProviderLimits{60'000ms, 60'000ms, 500ms}, 20ms);
  const auto hash = runtime_.run(chain->send_transaction(target_, {}));
  ASSERT_TRUE(hash.has_value()) << hash.error().message;
  const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1'500ms);
}

TEST_F(JsonRpcProviderTest, AReceiptOfAnotherTransactionIsNoAnswerYet) {
  std::atomic<int> receipt_polls{0};
  const std::string other = "0x" + std::string(64, 'b');
  FakeNode node(mining_node([&](const std::string& hash) {
    return ++receipt_polls < 3 ? receipt_for(other, "0x0") : receipt_for(hash);
  }));
  const auto chain = provider(node);
  const auto hash = runtime_.run(chain->send_transaction(target_, {}));
  ASSERT_TRUE(hash.has_value()) << hash.error().message;
  const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ(*receipt, ReceiptStatus::succeeded);
  EXPECT_EQ(receipt_polls.load(), 3);
}

// A load-balanced node may serve the block before its receipt: the wait gives up only when the
// receipt is still missing at the poll after the one that the block's report caused. A regular
// poll may fall between the node serving the block and the round reporting it, so the giving up
// comes at the second or third poll after the block was served, never at the first nor later.
TEST_F(JsonRpcProviderTest, ABlockHoldingTheTransactionWithoutAReceiptEndsTheWaitAtTheNextPoll) {
  for (const int late_by : {1, 5}) {
    std::atomic<int> polls_after_block{0};
    std::atomic<bool> block_served{false};
    FakeNode node(mining_node(
        [&](const std::string& hash) {
          if (!block_served) return std::string("null");
          return ++polls_after_block <= late_by ? std::string("null") : receipt_for(hash);
        },
        [] { return std::optional<std::string>("\"0x10\""); },
        [&](const std::string& hash) {
          block_served = true;
          return R"({"transactions":[")" + hash + R"("]})";
        }));
    // Polls 200 ms apart: a regular poll falls between the block and its report only if the
    // round takes that long to report it.
    const auto chain = provider(node, ProviderLimits{60'000ms, 60'000ms}, 200ms);
    const auto hash = runtime_.run(chain->send_transaction(target_, {}));
    ASSERT_TRUE(hash.has_value()) << hash.error().message;
    const auto receipt = runtime_.run(chain->wait_for_receipt(*hash));
    if (late_by == 1) {
      ASSERT_TRUE(receipt.has_value()) << receipt.error();
      EXPECT_EQ(polls_after_block.load(), 2);
    } else {
      ASSERT_FALSE(receipt.has_value());
      EXPECT_EQ(receipt.error(), "the node has no receipt for a transaction that a block holds");
      EXPECT_GE(polls_after_block.load(), 2);
      EXPECT_LE(polls_after_block.load(), 3);
    }
  }
}

// After a send whose outcome is not known, or a wait that ended with an error, the next send
// asks the node for the nonce again; after a confirmed one it counts on.
TEST_F(JsonRpcProviderTest, TheNonceIsReadAgainAfterAnUnknownSendOrAFailedWait) {
  std::atomic<bool> answer_send{true};
  std::atomic<bool> give_receipt{true};
  auto base = mining_node([&](const std::string& hash) { return give_receipt ? receipt_for(hash) : "null"; });
  FakeNode node([&](const std::string& method, const Json& params) -> std::optional<std::string> {
    const auto answer = base(method, params);
    if (method == "eth_sendRawTransaction" && !answer_send) return std::nullopt;
    return answer;
  });
  const auto chain = provider(node, ProviderLimits{1'000ms, 1'000ms});
  const auto confirmed = [&] {
    const auto hash = runtime_.run(chain->send_transaction(target_, {}));
    EXPECT_TRUE(hash.has_value());
    if (!hash) return;
    EXPECT_TRUE(runtime_.run(chain->wait_for_receipt(*hash)).has_value());
  };
  confirmed();
  confirmed();
  EXPECT_EQ(node.count("eth_getTransactionCount"), 1u);

  give_receipt = false;
  const auto unconfirmed = runtime_.run(chain->send_transaction(target_, {}));
  ASSERT_TRUE(unconfirmed.has_value()) << unconfirmed.error().message;
  EXPECT_FALSE(runtime_.run(chain->wait_for_receipt(*unconfirmed)).has_value());
  give_receipt = true;
  confirmed();
  EXPECT_EQ(node.count("eth_getTransactionCount"), 2u);

  answer_send = false;
  const auto unknown = runtime_.run(chain->send_transaction(target_, {}));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "the node did not answer eth_sendRawTransaction within 1 seconds");
  ASSERT_TRUE(unknown.error().maybe_sent.has_value());
  answer_send = true;
  confirmed();
  EXPECT_EQ(node.count("eth_getTransactionCount"), 3u);
}

std::string hash_of_raw(const std::string& raw) {
  const auto bytes = parse_hex_bytes(raw, (raw.size() - 2) / 2);
  return to_0x_hex(keccak256(std::span<const std::uint8_t>(*bytes)));
}

// The nonce of a raw type-2 transaction: 0x02, the list head, the chain id item, then the nonce.
std::uint64_t nonce_of(const std::string& raw_hex) {
  const auto raw = *parse_hex_bytes(raw_hex, (raw_hex.size() - 2) / 2);
  std::size_t at = 1;
  const std::uint8_t list = raw[at++];
  if (list > 0xf7) at += list - 0xf7;
  const std::uint8_t chain_id = raw[at++];
  if (chain_id > 0x80) at += chain_id - 0x80;
  const std::uint8_t nonce = raw[at++];
  if (nonce < 0x80) return nonce;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(nonce - 0x80); ++i) value = (value << 8) | raw[at++];
  return value;
}

// A failed send is judged by what the node holds: after any failure that may have reached the
// node it is asked once for the transaction by the hash of the signed bytes. A transaction that
// it holds was sent, whatever the send's answer said, and the nonce counts on; one that it does
// not hold keeps the send's own outcome; a look-up that fails leaves the outcome open. A node
// that says it already holds the transaction is believed without a look-up: the one it would
// ask may not have indexed it yet. Every outcome but a sent transaction makes the next send read
// the nonce again. The node gets every signed transaction once, whatever became of the
// connection it went out on.
TEST_F(JsonRpcProviderTest, AFailedSendIsJudgedByWhatTheNodeHolds) {
  enum class Outcome { sent, failed, maybe_sent };
  const std::string other = "0x" + std::string(64, 'b');
  const std::string held = "(held)";  // the transaction, if the look-up asks for the sent hash
  const auto error = [](int code, std::string_view message) {
    return R"(null,"error":{"code":)" + std::to_string(code) + R"(,"message":")" + std::string(message) + R"("})";
  };
  struct Case {
    const char* name;
    std::optional<std::string> send;    // the answer to the first send (and to copies of it)
    std::optional<std::string> lookup;  // the answer to the look-up
    Outcome outcome;
    std::string message;  // its start, for the transport's own words
    bool looked_up = true;
  };
  const std::string too_low = "server returned an error response: error code -32000: nonce too low";
  const std::string no_funds = "server returned an error response: error code -32000: insufficient funds for gas * price + value";
  const std::string silent = "the node did not answer eth_sendRawTransaction within 0.4 seconds";
  const std::string gateway = "the node answered eth_sendRawTransaction with HTTP status 502: Bad Gateway";
  const std::string looked_up = "; looking the transaction up failed: ";
  const Case cases[] = {
      // The node's word that it holds the transaction is enough: whatever a look-up would say,
      // none is made.
      {"already known", error(-32000, "already known"), "null", Outcome::sent, "", false},
      {"older geth's words", error(-32000, "known transaction: 0x12ab"), "null", Outcome::sent, "", false},
      {"Nethermind's words", error(-32010, "AlreadyKnown"), error(-32601, "no such method"), Outcome::sent, "", false},
      {"already known, with HTTP status 500",
       test::http_response(500, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"already known"}})"), "null",
       Outcome::sent, "", false},
      {"already known, a bare string", test::http_response(200, R"({"jsonrpc":"2.0","id":1,"error":"already known"})"),
       "null", Outcome::sent, "", false},
      {"nonce too low, held", error(-32000, "nonce too low"), held, Outcome::sent, ""},
      {"no answer, held", std::nullopt, held, Outcome::sent, ""},
      {"connection closed, held", std::string(FakeNode::hang_up), held, Outcome::sent, ""},
      {"502, held", test::http_response(502, "Bad Gateway"), held, Outcome::sent, ""},
      {"another hash, held", json_string(other), held, Outcome::sent, ""},
      {"nonce too low, not held", error(-32000, "nonce too low"), "null", Outcome::failed, too_low},
      {"no funds, not held", error(-32000, "insufficient funds for gas * price + value"), "null", Outcome::failed, no_funds},
      {"no answer, not held", std::nullopt, "null", Outcome::maybe_sent, silent},
      {"connection closed, not held", std::string(FakeNode::hang_up), "null", Outcome::maybe_sent, "request to the node failed: "},
      {"502, not held", test::http_response(502, "Bad Gateway"), "null", Outcome::maybe_sent, gateway},
      {"another hash, not held", json_string(other), "null", Outcome::maybe_sent,
       "the node answered with another transaction hash: " + other},
      {"nonce too low, look-up refused", error(-32000, "nonce too low"), error(-32601, "no such method"), Outcome::maybe_sent,
       too_low + looked_up + "server returned an error response: error code -32601: no such method"},
      {"nonce too low, another transaction", error(-32000, "nonce too low"), R"({"hash":")" + other + R"("})",
       Outcome::maybe_sent, too_low + looked_up + "the node's answer to eth_getTransactionByHash names another transaction"},
      {"no answer, a quantity", std::nullopt, json_string("0x1"), Outcome::maybe_sent,
       silent + looked_up + "the node's answer to eth_getTransactionByHash is not a transaction"},
      {"no funds, no look-up answer", error(-32000, "insufficient funds for gas * price + value"), std::nullopt,
       Outcome::maybe_sent, no_funds + looked_up + "the node did not answer eth_getTransactionByHash within 0.4 seconds"},
  };
  for (const Case& c : cases) {
    std::mutex mutex;
    std::vector<std::string> raws;  // every send
    std::vector<std::string> lookups;
    auto base = mining_node([](const std::string& hash) { return receipt_for(hash); });
    FakeNode node([&](const std::string& method, const Json& params) -> std::optional<std::string> {
      std::lock_guard lock(mutex);
      if (method == "eth_sendRawTransaction") {
        raws.push_back(params[0]);
        if (params[0] == raws.front()) return c.send;
      }
      if (method == "eth_getTransactionByHash") {
        lookups.push_back(params[0]);
        if (c.lookup != held) return c.lookup;
        return params[0] == hash_of_raw(raws.front()) ? R"({"hash":")" + lookups.back() + R"(","nonce":"0x0"})" : "null";
      }
      return base(method, params);
    });
    const auto chain = provider(node, ProviderLimits{400ms, 300'000ms});
    const auto first = runtime_.run(chain->send_transaction(target_, Bytes{1}));
    std::string first_hash;
    {
      std::lock_guard lock(mutex);
      ASSERT_FALSE(raws.empty()) << c.name;
      first_hash = hash_of_raw(raws.front());
      EXPECT_EQ(raws.size(), 1u) << c.name;
      EXPECT_EQ(lookups, c.looked_up ? std::vector<std::string>{first_hash} : std::vector<std::string>{}) << c.name;
    }
    switch (c.outcome) {
      case Outcome::sent:
        ASSERT_TRUE(first.has_value()) << c.name << ": " << first.error().message;
        EXPECT_EQ(to_0x_hex(*first), first_hash) << c.name;
        break;
      case Outcome::failed:
        ASSERT_FALSE(first.has_value()) << c.name;
        EXPECT_EQ(first.error().message, c.message) << c.name;
        EXPECT_FALSE(first.error().maybe_sent.has_value()) << c.name;
        break;
      case Outcome::maybe_sent:
        ASSERT_FALSE(first.has_value()) << c.name;
        EXPECT_TRUE(first.error().message.starts_with(c.message)) << c.name << ": " << first.error().message;
        ASSERT_TRUE(first.error().maybe_sent.has_value()) << c.name;
        EXPECT_EQ(to_0x_hex(*first.error().maybe_sent), first_hash) << c.name;
        break;
    }

    // The next send counts on from a held transaction, and asks the node otherwise (it says 0).
    const auto second = runtime_.run(chain->send_transaction(target_, Bytes{2}));
    ASSERT_TRUE(second.has_value()) << c.name << ": " << second.error().message;
    std::lock_guard lock(mutex);
    EXPECT_EQ(nonce_of(raws.back()), c.outcome == Outcome::sent ? 1u : 0u) << c.name;
    EXPECT_EQ(node.count("eth_getTransactionCount"), c.outcome == Outcome::sent ? 1u : 2u) << c.name;
    EXPECT_EQ(lookups.size(), c.looked_up ? 1u : 0u) << c.name;
    EXPECT_EQ(raws.size(), 2u) << c.name;
  }
}

// What became of a request that got no usable answer decides whether a failed send is looked up,
// and between "failed" and "may have been sent" for a transaction that the node does not hold.
TEST_F(JsonRpcProviderTest, RequestFailuresTellNotSentFromARefusalFromAnUnknownOutcome) {
  const test::RefusingPort refusing;
  FakeNode node([](const std::string& method, const Json&) -> std::optional<std::string> {
    if (method == "refused") return R"(null,"error":{"code":-32000,"message":"nonce too low"})";
    if (method == "garbled") return "[";
    return std::nullopt;
  });
  // A gateway in front of the node that timed out waiting for it, and one that limits callers.
  LocalServer gateway(test::answer_always(test::http_response(504, "gateway timeout")));
  LocalServer limiter(test::answer_always(test::http_response(429, "Too Many Requests")));
  struct Case {
    std::string url;
    const char* method;
    RpcFailureKind kind;
    std::string message;  // its start
  };
  const Case cases[] = {
      {node.url(), "refused", RpcFailureKind::refused, "server returned an error response: error code -32000: nonce too low"},
      {refusing.url(), "unreachable", RpcFailureKind::not_sent, "request to the node failed: "},
      {node.url(), "silent", RpcFailureKind::unknown, "the node did not answer silent within 1 seconds"},
      {node.url(), "garbled", RpcFailureKind::unknown, "the node's answer to garbled is not JSON-RPC: "},
      {gateway.url("/"), "forwarded", RpcFailureKind::unknown, "the node answered forwarded with HTTP status 504: gateway timeout"},
      {limiter.url("/"), "limited", RpcFailureKind::refused, "the node answered limited with HTTP status 429: Too Many Requests"},
  };
  for (const Case& c : cases) {
    const JsonRpcClient client(http_, c.url, 1'000ms);
    const auto answer = runtime_.run(client.classified_request(c.method, OrderedJson::array()));
    ASSERT_FALSE(answer.has_value()) << c.method;
    EXPECT_EQ(answer.error().kind, c.kind) << c.method;
    EXPECT_TRUE(answer.error().message.starts_with(c.message)) << c.method << ": " << answer.error().message;
  }
}

// Also when some sends are refused after the node took them: "already known" counts as sent at
// once, and the look-up that finds one refused as "nonce too low" runs under the same lock, so
// the nonce counts on in order.
TEST_F(JsonRpcProviderTest, ConcurrentSendsGetDistinctNoncesInArrivalOrderAndAskTheNodeOnce) {
  for (const bool some_refused : {false, true}) {
    std::mutex mutex;
    std::vector<std::uint64_t> sent_nonces;
    std::set<std::string> taken;
    auto base = mining_node([](const std::string& hash) { return receipt_for(hash); });
    FakeNode node([&](const std::string& method, const Json& params) -> std::optional<std::string> {
      if (method == "eth_getTransactionCount") return json_string("0x7");
      std::lock_guard lock(mutex);
      if (method == "eth_sendRawTransaction") {
        sent_nonces.push_back(nonce_of(params[0]));
        taken.insert(hash_of_raw(params[0]));
        if (some_refused && sent_nonces.size() % 3 == 1) {
          return R"(null,"error":{"code":-32000,"message":"already known"})";
        }
        if (some_refused && sent_nonces.size() % 3 == 2) {
          return R"(null,"error":{"code":-32000,"message":"nonce too low"})";
        }
      }
      if (method == "eth_getTransactionByHash" && taken.contains(params[0])) {
        return R"({"hash":")" + params[0].get<std::string>() + R"("})";
      }
      return base(method, params);
    });
    const auto chain = provider(node);
    constexpr std::size_t sends = 12;
    std::vector<std::future<std::expected<Bytes32, SendFailure>>> futures;
    for (std::size_t i = 0; i < sends; ++i) {
      futures.push_back(boost::asio::co_spawn(runtime_.executor(),
                                              chain->send_transaction(target_, Bytes{static_cast<std::uint8_t>(i)}),
                                              boost::asio::use_future));
    }
    std::set<Bytes32> hashes;
    for (auto& future : futures) {
      const auto hash = future.get();
      ASSERT_TRUE(hash.has_value()) << hash.error().message;
      hashes.insert(*hash);
    }
    EXPECT_EQ(hashes.size(), sends);
    std::vector<std::uint64_t> expected(sends);
    std::iota(expected.begin(), expected.end(), 7);
    std::lock_guard lock(mutex);
    EXPECT_EQ(sent_nonces, expected) << some_refused;  // sent in nonce order
    EXPECT_EQ(node.count("eth_chainId"), 1u);
    EXPECT_EQ(node.count("eth_getTransactionCount"), 1u) << some_refused;
    EXPECT_EQ(node.count("eth_getTransactionByHash"), some_refused ? sends / 3 : 0u);
  }
}

}  // namespace
}  // namespace zolva
