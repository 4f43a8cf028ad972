#include "chain/json_rpc_provider.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <limits>
#include <utility>

#include "chain/fee_estimate.hpp"
#include "eth/eip1559_transaction.hpp"

namespace zolva {
namespace asio = boost::asio;

namespace {

Result<Uint256> quantity_of(const Json& value, std::string_view what) {
  if (!value.is_string()) return fail(fmt::format("the node's {} is not a quantity", what));
  auto quantity = parse_quantity(value.get<std::string>());
  if (!quantity) return fail(fmt::format("the node's {} is not a quantity", what));
  return quantity;
}

Result<Bytes> bytes_of(const Json& value) {
  if (!value.is_string()) return fail("the node's call answer is not a hex string");
  std::string_view text = value.get_ref<const std::string&>();
  if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || text.size() % 2 != 0) {
    return fail("the node's call answer is not a hex string");
  }
  auto bytes = parse_hex_bytes(text, (text.size() - 2) / 2);
  if (!bytes) return fail("the node's call answer is not a hex string");
  return std::move(*bytes);
}

OrderedJson call_object(const Address* from, const Address& to, const Bytes& data) {
  OrderedJson object = OrderedJson::object();
  if (from != nullptr) object["from"] = to_0x_hex(*from);
  object["to"] = to_0x_hex(to);
  object["data"] = to_0x_hex(data);
  return object;
}

}  // namespace

JsonRpcProvider::JsonRpcProvider(asio::any_io_executor executor, std::shared_ptr<const HttpClient> http,
                                 std::string url, Signer signer, std::chrono::milliseconds poll_interval,
                                 ProviderLimits limits)
    : rpc_(std::make_shared<const JsonRpcClient>(std::move(http), std::move(url), limits.request_timeout)),
      signer_(std::move(signer)),
      poll_interval_(poll_interval),
      limits_(limits),
      watcher_(std::make_unique<BlockWatcher>(rpc_, poll_interval)),
      lock_(std::make_unique<Lock>(std::move(executor), 1)),
      memory_(std::make_unique<Memory>()) {
  lock_->try_send(boost::system::error_code{});
}

asio::awaitable<Result<Bytes>> JsonRpcProvider::call(Address to, Bytes data) const {
  OrderedJson params = OrderedJson::array({call_object(nullptr, to, data), "latest"});
  auto answer = co_await rpc_->request("eth_call", std::move(params));
  if (!answer) co_return fail(std::move(answer.error()));
  co_return bytes_of(*answer);
}

asio::awaitable<Result<Uint256>> JsonRpcProvider::get_balance(Address owner) const {
  OrderedJson params = OrderedJson::array({to_0x_hex(owner), "latest"});
  auto answer = co_await rpc_->request("eth_getBalance", std::move(params));
  if (!answer) co_return fail(std::move(answer.error()));
  co_return quantity_of(*answer, "balance");
}

asio::awaitable<Result<std::uint64_t>> JsonRpcProvider::ask_number(std::string_view method, OrderedJson params) const {
  auto answer = co_await rpc_->request(method, std::move(params));
  if (!answer) co_return fail(std::move(answer.error()));
  auto number = quantity_of(*answer, fmt::format("answer to {}", method));
  if (!number) co_return fail(std::move(number.error()));
  if (*number > std::numeric_limits<std::uint64_t>::max()) {
    co_return fail(fmt::format("the node's answer to {} is out of range", method));
  }
  co_return static_cast<std::uint64_t>(*number);
}

asio::awaitable<Result<JsonRpcProvider::Filled>> JsonRpcProvider::fill(const Address& to, const Bytes& data) const {
  OrderedJson estimate_params = OrderedJson::array({call_object(&signer_.address(), to, data)});
  auto gas = co_await rpc_->request("eth_estimateGas", std::move(estimate_params));
  if (!gas) co_return fail(std::move(gas.error()));
  auto gas_limit = quantity_of(*gas, "gas estimate");
  if (!gas_limit) co_return fail(std::move(gas_limit.error()));

  OrderedJson history_params =
      OrderedJson::array({quantity_text(fee_history_blocks), "latest", OrderedJson::array({fee_history_percentile})});
  auto history = co_await rpc_->request("eth_feeHistory", std::move(history_params));
  if (!history) co_return fail(std::move(history.error()));
  auto fees = estimate_fees_from_history(*history);
  if (!fees) co_return fail(std::move(fees.error()));
  co_return Filled{*gas_limit, fees->max_fee_per_gas, fees->max_priority_fee_per_gas};
}

asio::awaitable<Result<Bytes32>> JsonRpcProvider::sign_and_send(const Address& to, const Bytes& data,
                                                                 const Filled& filled) const {
  Memory& memory = *memory_;
  if (!memory.chain_id) {
    auto chain_id = co_await ask_number("eth_chainId", OrderedJson::array());
    if (!chain_id) co_return fail(std::move(chain_id.error()));
    memory.chain_id = *chain_id;
  }
  if (!memory.next_nonce) {
    OrderedJson params = OrderedJson::array({to_0x_hex(signer_.address()), "pending"});
    auto count = co_await ask_number("eth_getTransactionCount", std::move(params));
    if (!count) co_return fail(std::move(count.error()));
    memory.next_nonce = *count;
  }
  Eip1559Transaction transaction;
  transaction.chain_id = *memory.chain_id;
  transaction.nonce = *memory.next_nonce;
  transaction.max_priority_fee_per_gas = filled.max_priority_fee_per_gas;
  transaction.max_fee_per_gas = filled.max_fee_per_gas;
  transaction.gas_limit = filled.gas_limit;
  transaction.to = to;
  transaction.data = data;
  auto raw = sign_transaction(transaction, signer_);
  if (!raw) co_return fail(fmt::format("signing failed: {}", raw.error()));

  OrderedJson params = OrderedJson::array({to_0x_hex(*raw)});
  auto sent = co_await rpc_->request("eth_sendRawTransaction", std::move(params));
  if (!sent) {
    memory.next_nonce.reset();
    co_return fail(std::move(sent.error()));
  }
  memory.next_nonce = *memory.next_nonce + 1;
  if (!sent->is_string()) co_return fail("the node's transaction hash is not a hex string");
  auto hash = parse_bytes32(sent->get<std::string>());
  if (!hash) co_return fail("the node's transaction hash is not a hex string");
  co_return *hash;
}

asio::awaitable<Result<Bytes32>> JsonRpcProvider::send_transaction(Address to, Bytes data) const {
  auto filled = co_await fill(to, data);
  if (!filled) co_return fail(std::move(filled.error()));
  // Take the token; it goes back whatever happens while it is held.
  co_await lock_->async_receive(asio::as_tuple(asio::use_awaitable));
  auto sent = co_await sign_and_send(to, data, *filled);
  lock_->try_send(boost::system::error_code{});
  co_return sent;
}

asio::awaitable<Result<std::optional<ReceiptStatus>>> JsonRpcProvider::get_receipt(const Bytes32& hash) const {
  OrderedJson params = OrderedJson::array({to_0x_hex(hash)});
  auto answer = co_await rpc_->request("eth_getTransactionReceipt", std::move(params));
  if (!answer) co_return fail(std::move(answer.error()));
  if (answer->is_null()) co_return std::optional<ReceiptStatus>{};
  if (!answer->is_object()) co_return fail("the node's receipt is not an object");
  const auto status = answer->find("status");
  if (status == answer->end() || status->is_null()) {
    if (answer->contains("root")) co_return std::optional<ReceiptStatus>{ReceiptStatus::succeeded};
    co_return fail("the node's receipt has no status");
  }
  auto value = quantity_of(*status, "receipt status");
  if (!value) co_return fail(std::move(value.error()));
  co_return std::optional<ReceiptStatus>{*value == 0 ? ReceiptStatus::reverted : ReceiptStatus::succeeded};
}

asio::awaitable<Result<ReceiptStatus>> JsonRpcProvider::wait_for_receipt(Bytes32 hash) const {
  using Clock = std::chrono::steady_clock;
  const auto executor = co_await asio::this_coro::executor;
  const std::shared_ptr<WatchSlot> slot = watcher_->watch(executor, hash);
  const Clock::time_point deadline = Clock::now() + limits_.receipt_timeout;
  Clock::time_point next_tick = Clock::now();
  Result<ReceiptStatus> outcome = fail("");
  for (;;) {
    co_await slot->sleep_until(std::min(next_tick, deadline));
    const Clock::time_point now = Clock::now();
    if (now >= next_tick) {
      next_tick = now + poll_interval_;
      co_await watcher_->follow();
    }
    const WatchSlot::Reports reports = slot->take_reports();
    if (reports.failure) {
      outcome = fail(*reports.failure);
      break;
    }
    auto receipt = co_await get_receipt(hash);
    if (!receipt) {
      outcome = fail(std::move(receipt.error()));
      break;
    }
    if (*receipt) {
      outcome = **receipt;
      break;
    }
    if (reports.mined) {
      outcome = fail("the node has no receipt for a transaction that a block holds");
      break;
    }
    if (Clock::now() >= deadline) {
      outcome = fail(fmt::format("no receipt within {} seconds", seconds_text(limits_.receipt_timeout)));
      break;
    }
  }
  watcher_->unwatch(slot);
  co_return outcome;
}

}  // namespace zolva
