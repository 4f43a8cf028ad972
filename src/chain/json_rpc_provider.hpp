// The JSON-RPC provider: reads at "latest", and transactions of the wallet filled, signed
// locally, sent and awaited.
//
// Filling: gas limit from eth_estimateGas, EIP-1559 fees from eth_feeHistory (fee_estimate.hpp),
// chain id and nonce asked of the node on the first transaction and then remembered; later
// transactions count the nonce on. The nonce is taken, the transaction signed and sent under one
// lock, so concurrent sends get distinct nonces and reach the node in nonce order.
//
// A send goes out on a connection of its own, so the transport never sends it twice. It is judged
// by what the node holds: an error answer saying that the node already has the transaction means
// it was sent; when eth_sendRawTransaction fails in any other way after the request may have
// reached the node (an error answer such as "nonce too low" included), the node is asked once,
// still under the lock, for the transaction by its hash. If it holds it, the send happened and
// the nonce counts on. A send that did not happen or whose outcome is still not known, and a
// receipt wait that ends with an error, make the next transaction ask the node for the nonce
// again ("pending"), so a nonce that never reached the chain leaves no gap behind it.
//
// Bounds, so that no tool call waits forever: every request gives up after
// `ProviderLimits::request_timeout`, and a receipt wait after `receipt_timeout`, whatever the
// node answers meanwhile, or earlier once its receipt requests have failed for
// `receipt_failure_window` in a row.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "chain/block_watcher.hpp"
#include "chain/json_rpc_client.hpp"
#include "common/hex.hpp"
#include "common/result.hpp"
#include "eth/rlp.hpp"
#include "eth/uint256.hpp"
#include "eth/wallet.hpp"
#include "net/http_client.hpp"

namespace zolva {

struct ProviderLimits {
  std::chrono::milliseconds request_timeout{60'000};
  std::chrono::milliseconds receipt_timeout{300'000};
  // A receipt request that fails is asked again at the next poll; the wait ends with its error
  // only once every receipt request has failed for this long, counted from the start of the first
  // of them. Zero ends the wait at the first failure.
  std::chrono::milliseconds receipt_failure_window{30'000};
};

// A send that did not give a transaction known to be on its way. `maybe_sent` holds the
// transaction's hash when the signed bytes went out and neither the node's answer nor the look-up
// after it told whether the node took them (a time-out, a lost connection, an unreadable answer,
// a look-up that failed); it is empty when the node refused the transaction and does not hold it,
// or nothing was sent.
struct SendFailure {
  std::string message;
  std::optional<Bytes32> maybe_sent;
};

// Of a receipt only the outcome is used: EIP-658 status 1, or a pre-Byzantium state root, is
// success; status 0 is a revert. Any other status makes the receipt unreadable.
enum class ReceiptStatus { succeeded, reverted };

// The coroutines take their arguments by value: a caller may pass temporaries.
class JsonRpcProvider {
 public:
  // Contacts nobody. `executor` serves the provider's lock only.
  JsonRpcProvider(boost::asio::any_io_executor executor, std::shared_ptr<const HttpClient> http, std::string url,
                  Signer signer, std::chrono::milliseconds poll_interval, ProviderLimits limits = {});

  [[nodiscard]] const Address& wallet_address() const { return signer_.address(); }
  [[nodiscard]] std::chrono::milliseconds poll_interval() const { return poll_interval_; }

  // eth_call at "latest": the raw answer bytes.
  [[nodiscard]] boost::asio::awaitable<Result<Bytes>> call(Address to, Bytes data) const;
  // eth_getBalance at "latest", in wei.
  [[nodiscard]] boost::asio::awaitable<Result<Uint256>> get_balance(Address owner) const;
  // Fills, signs and sends a transaction of the wallet with value 0; its hash (Keccak-256 of the
  // signed bytes), which the node's answer must repeat. A send that the node refuses as already
  // known gives the hash; one that fails otherwise after it may have reached the node still gives
  // it when eth_getTransactionByHash then returns the transaction. Otherwise the send's error,
  // followed by "; looking the transaction up failed: {}" when the look-up failed too.
  [[nodiscard]] boost::asio::awaitable<std::expected<Bytes32, SendFailure>> send_transaction(Address to,
                                                                                            Bytes data) const;
  // Waits for the transaction's receipt: at once, then a poll interval after each poll, and at
  // once whenever the block watcher (followed by the open waits) sees the transaction mined. A
  // receipt counts only if it names the transaction. A failed receipt request is asked again at
  // the next poll. Errors: the last receipt request's once they have all failed for
  // `receipt_failure_window`, "the node has no receipt for a transaction that a block holds"
  // (still none at the poll after the report), or "no receipt within {} seconds" once
  // `receipt_timeout` has passed.
  [[nodiscard]] boost::asio::awaitable<Result<ReceiptStatus>> wait_for_receipt(Bytes32 hash) const;

 private:
  struct Filled {
    Uint256 gas_limit;
    Uint256 max_fee_per_gas;
    Uint256 max_priority_fee_per_gas;
  };
  // What the node remembers for the process: asked once, then counted here.
  struct Memory {
    std::optional<std::uint64_t> chain_id;
    std::optional<std::uint64_t> next_nonce;
  };
  using Lock = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  [[nodiscard]] boost::asio::awaitable<Result<Filled>> fill(const Address& to, const Bytes& data) const;
  [[nodiscard]] boost::asio::awaitable<std::expected<Bytes32, SendFailure>> sign_and_send(const Address& to,
                                                                                         const Bytes& data,
                                                                                         const Filled& filled) const;
  // eth_sendRawTransaction: a failure unless the node answers with `hash` or says that it
  // already holds the transaction.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, RpcFailure>> send_raw(const Bytes& raw,
                                                                                const Bytes32& hash) const;
  // What a failed send comes to once the node has been asked whether it holds the transaction:
  // nothing (it does, the send happened) or the send's failure.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, SendFailure>> judge_failed_send(const Bytes32& hash,
                                                                                          RpcFailure failure) const;
  // eth_getTransactionByHash: true for the transaction (pending or mined), false for null.
  [[nodiscard]] boost::asio::awaitable<Result<bool>> holds_transaction(const Bytes32& hash) const;
  [[nodiscard]] boost::asio::awaitable<Result<std::optional<ReceiptStatus>>> get_receipt(const Bytes32& hash) const;
  [[nodiscard]] boost::asio::awaitable<Result<ReceiptStatus>> poll_receipt(Bytes32 hash,
                                                                          std::shared_ptr<WatchSlot> slot) const;

  const std::shared_ptr<const JsonRpcClient> rpc_;
  const Signer signer_;
  const std::chrono::milliseconds poll_interval_;
  const ProviderLimits limits_;
  const std::unique_ptr<BlockWatcher> watcher_;
  // The lock is a channel holding one token: taking the token locks, putting it back unlocks.
  // A waiting sender holds no thread. `memory_` is touched only by the token's holder.
  const std::unique_ptr<Lock> lock_;
  const std::unique_ptr<Memory> memory_;
  // Set when a wait ends with an error: the next send asks the node for the nonce again.
  const std::unique_ptr<std::atomic<bool>> nonce_in_doubt_;
};

}  // namespace zolva
