/*
 * Reads chain state, sends signed transactions and waits for their receipts, all through one
 * JSON-RPC client. A send first has gas and fees filled in, then takes the lock, under which the
 * nonce is chosen and the transaction signed, sent and, if the send failed, looked up by its hash.
 * The chain id and next nonce are remembered between sends and may be touched only under that
 * lock. A receipt wait runs outside it and reports back through an atomic flag: a wait that ends
 * without a receipt makes the next send ask the node for the nonce again.
 */
#include "chain/json_rpc_provider.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <utility>

#include "chain/already_known.hpp"
#include "chain/fee_estimate.hpp"
#include "eth/eip1559_transaction.hpp"
#include "eth/keccak.hpp"

namespace zolva {
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// Requires the prefix and an even length before the size is worked out: "0x1234" has 6 characters
// and gives (6 - 2) / 2 = 2 bytes, while a bare "0x" asks for 0 bytes.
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

// The hash that `object` names in `field`, if it is an object that names one.
std::optional<Bytes32> named_hash(const Json& object, const char* field) {
  if (!object.is_object()) return std::nullopt;
  const auto named = object.find(field);
  if (named == object.end() || !named->is_string()) return std::nullopt;
  return parse_bytes32(named->get_ref<const std::string&>());
}

// Without `from` the field is left out, as in plain reads. The gas estimate names the wallet,
// because what a call does can depend on its sender.
OrderedJson call_object(const Address* from, const Address& to, const Bytes& data) {
  OrderedJson object = OrderedJson::object();
  if (from != nullptr) object["from"] = to_0x_hex(*from);
  object["to"] = to_0x_hex(to);
  object["data"] = to_0x_hex(data);
  return object;
}

}  // namespace

// Members are initialised in the order of their declaration, so `rpc_` has to be declared before
// `watcher_`, which takes a share of it.
JsonRpcProvider::JsonRpcProvider(asio::any_io_executor executor, std::shared_ptr<const HttpClient> http,
                                 std::string url, Signer signer, std::chrono::milliseconds poll_interval,
                                 ProviderLimits limits)
    : rpc_(std::make_shared<const JsonRpcClient>(std::move(http), std::move(url), limits.request_timeout)),
      signer_(std::move(signer)),
      poll_interval_(poll_interval),
      limits_(limits),
      watcher_(std::make_unique<BlockWatcher>(rpc_, poll_interval)),
      lock_(std::make_unique<Lock>(std::move(executor), 1)),
      memory_(std::make_unique<Memory>()),
      nonce_in_doubt_(std::make_unique<std::atomic<bool>>(false)) {
  // The lock is a channel with room for one message, and that message is the token. It has to be
  // put in here, or the first send would wait for it forever.
  lock_->try_send(boost::system::error_code{});
}

// The address and data are taken by value, so they live in the coroutine frame however long the
// caller waits before awaiting.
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
  co_return node_quantity(*answer, "balance");
}

// Two requests in sequence, the gas estimate first, so a call that the node expects to revert
// fails here before a nonce is chosen or anything is signed. The references must stay valid
// throughout; they point into the frame of `send_transaction`.
asio::awaitable<Result<JsonRpcProvider::Filled>> JsonRpcProvider::fill(const Address& to, const Bytes& data) const {
  OrderedJson estimate_params = OrderedJson::array({call_object(&signer_.address(), to, data)});
  auto gas = co_await rpc_->request("eth_estimateGas", std::move(estimate_params));
  if (!gas) co_return fail(std::move(gas.error()));
  auto gas_limit = node_quantity(*gas, "gas estimate");
  if (!gas_limit) co_return fail(std::move(gas_limit.error()));

  // Asks for a single percentile, so each block's reward array has one entry, the one that
  // `estimate_fees_from_history` takes from the front.
  OrderedJson history_params =
      OrderedJson::array({quantity_text(fee_history_blocks), "latest", OrderedJson::array({fee_history_percentile})});
  auto history = co_await rpc_->request("eth_feeHistory", std::move(history_params));
  if (!history) co_return fail(std::move(history.error()));
  auto fees = estimate_fees_from_history(*history);
  if (!fees) co_return fail(std::move(fees.error()));
  co_return Filled{*gas_limit, fees->max_fee_per_gas, fees->max_priority_fee_per_gas};
}

// Must run with the lock's token held. The remembered nonce is read, used and advanced across
// several suspensions, and two sends interleaved here could sign different transactions with the
// same nonce.
asio::awaitable<std::expected<Bytes32, SendFailure>> JsonRpcProvider::sign_and_send(const Address& to,
                                                                                    const Bytes& data,
                                                                                    const Filled& filled) const {
  // The empty hash tells the caller that no transaction went out that it would have to follow.
  const auto refused = [](std::string message) { return std::unexpected(SendFailure{std::move(message), {}}); };
  Memory& memory = *memory_;
  // The exchange reads and clears the flag in one step, so a doubt raised by a receipt wait just
  // afterwards stays set for the next send.
  if (nonce_in_doubt_->exchange(false)) memory.next_nonce.reset();
  if (!memory.chain_id) {
    auto chain_id = co_await rpc_->request_number("eth_chainId", OrderedJson::array());
    if (!chain_id) co_return refused(std::move(chain_id.error()));
    memory.chain_id = *chain_id;
  }
  if (!memory.next_nonce) {
    // "pending" also counts the wallet's transactions that the node holds unmined. With nonces 0
    // to 6 mined and 7 waiting, the count is 8, the next free nonce.
    OrderedJson params = OrderedJson::array({to_0x_hex(signer_.address()), "pending"});
    auto count = co_await rpc_->request_number("eth_getTransactionCount", std::move(params));
    if (!count) co_return refused(std::move(count.error()));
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
  // The remembered nonce is kept on this path, since nothing was sent that could have used it.
  if (!raw) co_return refused(fmt::format("signing failed: {}", raw.error()));
  // The hash of the signed bytes is the transaction's hash, so it is known before the node
  // answers. That makes it possible to look the transaction up when the answer is lost.
  const Bytes32 hash = keccak256(std::span<const std::uint8_t>(*raw));

  auto sent = co_await send_raw(*raw, hash);
  if (!sent) {
    auto judged = co_await judge_failed_send(hash, std::move(sent.error()));
    if (!judged) {
      // The node does not hold this nonce, or may not: ask it again next time.
      memory.next_nonce.reset();
      co_return std::unexpected(std::move(judged.error()));
    }
  }
  // Reached when the node took the transaction or was found to hold it after a failed send. The
  // next send then uses the following nonce without asking.
  memory.next_nonce = *memory.next_nonce + 1;
  co_return hash;
}

// Succeeds when the node returns the expected hash or says that it already has the transaction.
// Other outcomes go back with their kind, for `judge_failed_send` to settle.
asio::awaitable<std::expected<void, RpcFailure>> JsonRpcProvider::send_raw(const Bytes& raw, const Bytes32& hash) const {
  OrderedJson params = OrderedJson::array({to_0x_hex(raw)});
  // On a connection of its own, so that the transport never sends the transaction twice: the
  // node's answer, whatever it is, is then the answer to the one copy it got.
  auto sent = co_await rpc_->classified_request("eth_sendRawTransaction", std::move(params), ConnectionUse::single);
  if (!sent) {
    // The node's own word that it holds the transaction counts as taken: a node behind a load
    // balancer, or slow to index, may not find it by hash yet.
    if (sent.error().kind == RpcFailureKind::refused && says_already_known(sent.error().node_message)) {
      co_return std::expected<void, RpcFailure>{};
    }
    co_return std::unexpected(std::move(sent.error()));
  }
  const std::optional<Bytes32> answered = sent->is_string() ? parse_bytes32(sent->get_ref<const std::string&>()) : std::nullopt;
  // An empty optional never equals a hash, so an answer that is no readable hash falls through to
  // the error.
  if (answered == hash) co_return std::expected<void, RpcFailure>{};
  std::string message = answered ? fmt::format("the node answered with another transaction hash: {}", to_0x_hex(*answered))
                                 : std::string("the node's transaction hash is not a hex string");
  // Unknown and not refused, because the node did answer with a result and may well have taken the
  // transaction. The lookup by our own hash decides.
  co_return std::unexpected(RpcFailure{std::move(message), RpcFailureKind::unknown, {}});
}

// Settles a failed send by asking whether the node holds the transaction. If it does, the send
// counts as a success. If not, a refusal is final and carries no hash, while an unknown outcome
// carries the hash, as the transaction may still turn up. A request that was never sent needs no
// lookup.
asio::awaitable<std::expected<void, SendFailure>> JsonRpcProvider::judge_failed_send(const Bytes32& hash,
                                                                                     RpcFailure failure) const {
  if (failure.kind == RpcFailureKind::not_sent) co_return std::unexpected(SendFailure{std::move(failure.message), {}});
  auto held = co_await holds_transaction(hash);
  if (!held) {
    std::string message = fmt::format("{}; looking the transaction up failed: {}", failure.message, held.error());
    // With both the send and the lookup failed nothing is settled, so the hash goes along even if
    // the send was refused.
    co_return std::unexpected(SendFailure{std::move(message), hash});
  }
  if (*held) co_return std::expected<void, SendFailure>{};
  if (failure.kind == RpcFailureKind::refused) co_return std::unexpected(SendFailure{std::move(failure.message), {}});
  co_return std::unexpected(SendFailure{std::move(failure.message), hash});
}

// Only null means that the node does not hold the transaction. An answer of the wrong form or with
// another hash is an error, so that it cannot pass for a clear no.
asio::awaitable<Result<bool>> JsonRpcProvider::holds_transaction(const Bytes32& hash) const {
  OrderedJson params = OrderedJson::array({to_0x_hex(hash)});
  auto answer = co_await rpc_->request("eth_getTransactionByHash", std::move(params));
  if (!answer) co_return fail(std::move(answer.error()));
  if (answer->is_null()) co_return false;
  const std::optional<Bytes32> named = named_hash(*answer, "hash");
  if (!named) co_return fail("the node's answer to eth_getTransactionByHash is not a transaction");
  if (*named != hash) co_return fail("the node's answer to eth_getTransactionByHash names another transaction");
  co_return true;
}

asio::awaitable<std::expected<Bytes32, SendFailure>> JsonRpcProvider::send_transaction(Address to, Bytes data) const {
  // Done before the lock is taken, so several sends can have their gas and fees estimated at the
  // same time; only the steps that depend on the nonce wait for each other.
  auto filled = co_await fill(to, data);
  if (!filled) co_return std::unexpected(SendFailure{std::move(filled.error()), {}});
  // Take the token; it goes back whatever happens while it is held.
  co_await lock_->async_receive(asio::as_tuple(asio::use_awaitable));
  auto sent = co_await sign_and_send(to, data, *filled);
  lock_->try_send(boost::system::error_code{});
  co_return sent;
}

// An empty optional means no receipt yet and is a reason to poll again; an error means that the
// request failed or its answer was unusable.
asio::awaitable<Result<std::optional<ReceiptStatus>>> JsonRpcProvider::get_receipt(const Bytes32& hash) const {
  OrderedJson params = OrderedJson::array({to_0x_hex(hash)});
  auto answer = co_await rpc_->request("eth_getTransactionReceipt", std::move(params));
  if (!answer) co_return fail(std::move(answer.error()));
  if (answer->is_null()) co_return std::optional<ReceiptStatus>{};
  if (!answer->is_object()) co_return fail("the node's receipt is not an object");
  // Another transaction's receipt (a confused node or cache) is no answer yet.
  if (named_hash(*answer, "transactionHash") != hash) co_return std::optional<ReceiptStatus>{};
  const auto status = answer->find("status");
  if (status == answer->end() || status->is_null()) {
    // Receipts in the form used before EIP-658 hold a state root in place of a status; such a one
    // is reported as succeeded.
    if (answer->contains("root")) co_return std::optional<ReceiptStatus>{ReceiptStatus::succeeded};
    co_return fail("the node's receipt has no status");
  }
  auto value = node_quantity(*status, "receipt status");
  if (!value) co_return fail(std::move(value.error()));
  if (*value > 1) {
    co_return fail(fmt::format("the node's receipt status {} is neither 0 nor 1", status->get_ref<const std::string&>()));
  }
  co_return std::optional<ReceiptStatus>{*value == 0 ? ReceiptStatus::reverted : ReceiptStatus::succeeded};
}

// Polls until there is a receipt, and sets no limit on the total time itself; `wait_for_receipt`
// adds that by cancelling it. It gives up by itself when requests keep failing for the whole
// window, or when a block holds the transaction but two answered polls since then found no
// receipt.
asio::awaitable<Result<ReceiptStatus>> JsonRpcProvider::poll_receipt(Bytes32 hash,
                                                                      std::shared_ptr<WatchSlot> slot) const {
  bool mined = false;          // a block holding the transaction has been reported
  bool missing_after = false;  // and a poll since then found no receipt
  // When the first request of the present run of failed receipt requests was made.
  std::optional<Clock::time_point> failing_since;
  for (;;) {
    // Taken before the request, so the interval runs from start to start: with an interval of 2 s
    // and an answer after 0.5 s, the sleep is up to 1.5 s.
    const Clock::time_point asked = Clock::now();
    auto receipt = co_await get_receipt(hash);
    if (!receipt) {
      // A passing hiccup (a rate limit, a dropped connection) is asked again at the next poll;
      // only a node that has failed every receipt request for the whole window ends the wait.
      if (!failing_since) failing_since = asked;
      if (Clock::now() - *failing_since >= limits_.receipt_failure_window) co_return fail(std::move(receipt.error()));
    } else {
      // Any answered request ends the run of failures, even one without a receipt, so the window
      // starts afresh with the next failure.
      failing_since.reset();
      if (*receipt) co_return **receipt;
      // A failed request between two such polls neither counts as a miss nor clears an earlier
      // one.
      if (mined) {
        // A node behind a load balancer may serve the block before the receipt: one more poll.
        if (missing_after) co_return fail("the node has no receipt for a transaction that a block holds");
        missing_after = true;
      }
    }
    co_await slot->sleep_until(asked + poll_interval_);
    // Checked right after the sleep, so that a cancelled wait ends here and does not start another
    // request.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return fail("the wait was cancelled");
    // Only ever set, never cleared: once a block was reported to hold the transaction, later polls
    // keep counting on it.
    if (slot->take_mined()) mined = true;
  }
}

// Runs the polling, the block watcher and a deadline side by side and takes whichever ends first.
// The coroutine uses `this` throughout, so the provider must outlive the wait.
asio::awaitable<Result<ReceiptStatus>> JsonRpcProvider::wait_for_receipt(Bytes32 hash) const {
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer deadline(executor, limits_.receipt_timeout);
  const std::shared_ptr<WatchSlot> slot = watcher_->watch(executor, hash);
  // Unregisters the slot on every way out, exceptions included. It refers to `slot`, so it must be
  // declared after it and is thereby destroyed first.
  struct Unwatch {
    BlockWatcher& watcher;
    const std::shared_ptr<WatchSlot>& slot;
    ~Unwatch() { watcher.unwatch(slot); }
  } unwatch{*watcher_, slot};
  // Whichever ends first cancels the others, together with any request they have running, so
  // neither the block rounds nor a hanging request can hold the wait past its bound.
  auto ended = co_await (poll_receipt(hash, slot) || watcher_->follow_while_waiting() ||
                         deadline.async_wait(asio::use_awaitable));
  // Indexes follow the order of the operands, so 0 is `poll_receipt`, whose own result or error is
  // kept. Either of the other two ending first is reported as the time-out.
  Result<ReceiptStatus> outcome =
      ended.index() == 0 ? std::get<0>(std::move(ended))
                         : fail(fmt::format("no receipt within {} seconds", seconds_text(limits_.receipt_timeout)));
  // A reverted transaction is still an outcome here, as it was mined and used its nonce. Only a
  // wait without a receipt casts doubt on the remembered one. The flag is set in place of
  // resetting the nonce directly, because this code does not hold the lock.
  if (!outcome) nonce_in_doubt_->store(true);
  co_return outcome;
}

}  // namespace zolva
