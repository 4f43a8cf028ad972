// EIP-712 typed data of the exchange: the four signed structures, their domains and struct
// hashes.
//
// The structures never travel; only their signature does, next to plain fields carrying the
// same values. Type hashes are worked out once per type; the struct hash for every signature.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/build_settings.hpp"
#include "common/hex.hpp"
#include "common/result.hpp"
#include "eth/contract_addresses.hpp"
#include "eth/eip712.hpp"
#include "eth/wallet.hpp"

namespace zolva {

// Chain of the exchange's own domains (Sepolia).
inline constexpr std::uint64_t EXCHANGE_CHAIN_ID = 11155111;
// Lifetime of a signed request and of a cancel batch, in milliseconds.
inline constexpr std::uint64_t SIGNED_REQUEST_TTL_MS = 20000;
// protocolVersion of every structure.
inline constexpr std::uint16_t EIP712_PROTOCOL_VERSION = 1;

// {"Exchange WebSocket", "1", chain id, contract}: the login, with the challenge's values.
[[nodiscard]] Eip712Domain ws_auth_domain(std::uint64_t chain_id, const Address& verifying_contract);
// {"Exchange HTTP", "1", EXCHANGE_CHAIN_ID, EXCHANGE_CONTRACT}: signed HTTPS requests.
[[nodiscard]] Eip712Domain http_request_domain();
// {"Exchange", "1", EXCHANGE_CHAIN_ID, EXCHANGE_CONTRACT}: orders.
[[nodiscard]] Eip712Domain order_domain();
// {"Exchange WebSocket", "1", EXCHANGE_CHAIN_ID, EXCHANGE_CONTRACT}: cancel batches, whatever
// the login's challenge named.
[[nodiscard]] Eip712Domain cancel_domain();

// The four structures, fields in type-string order.

struct WebSocketAuthV1 {
  static constexpr std::string_view type_string =
      "WebSocketAuthV1(uint16 protocolVersion,address account,address signer,bytes32 challenge,"
      "uint64 issuedAt,uint64 challengeExpiration,uint64 sessionExpiration)";
  std::uint16_t protocol_version = EIP712_PROTOCOL_VERSION;
  Address account{};
  Address signer{};
  Bytes32 challenge{};
  std::uint64_t issued_at = 0;
  std::uint64_t challenge_expiration = 0;
  std::uint64_t session_expiration = 0;
};

struct HttpGetRequestV1 {
  static constexpr std::string_view type_string =
      "HttpGetRequestV1(uint16 protocolVersion,address account,address signer,bytes32 targetHash,"
      "uint64 nonce,uint64 expiration)";
  std::uint16_t protocol_version = EIP712_PROTOCOL_VERSION;
  Address account{};
  Address signer{};
  Bytes32 target_hash{};
  std::uint64_t nonce = 0;
  std::uint64_t expiration = 0;
};

struct SettlementOrderV1 {
  static constexpr std::string_view type_string =
      "SettlementOrderV1(uint16 protocolVersion,address maker,address signer,address taker,"
      "bytes32 outcomeId,bytes32 marketId,uint8 side,uint8 timeInForce,uint64 makerAmount,"
      "uint64 takerAmount,uint64 minFillAmount,uint64 expiration,uint64 nonceEpoch,bytes32 salt)";
  std::uint16_t protocol_version = EIP712_PROTOCOL_VERSION;
  Address maker{};
  Address signer{};
  Address taker{};  // always the zero address
  Bytes32 outcome_id{};
  Bytes32 market_id{};
  std::uint8_t side = 0;           // buy 0, sell 1
  std::uint8_t time_in_force = 0;  // gtc 0, gtd 1, fak 2, fok 3
  std::uint64_t maker_amount = 0;
  std::uint64_t taker_amount = 0;
  std::uint64_t min_fill_amount = 0;
  std::uint64_t expiration = 0;  // Unix seconds, 0 for none
  std::uint64_t nonce_epoch = 0;
  Bytes32 salt{};
};

struct CancelOrdersV1 {
  static constexpr std::string_view type_string =
      "CancelOrdersV1(uint16 protocolVersion,address account,address signer,bytes32 orderIdsHash,"
      "uint64 nonce,uint64 expiration)";
  std::uint16_t protocol_version = EIP712_PROTOCOL_VERSION;
  Address account{};
  Address signer{};
  Bytes32 order_ids_hash{};
  std::uint64_t nonce = 0;
  std::uint64_t expiration = 0;  // Unix milliseconds
};

static_assert(WebSocketAuthV1::type_string.size() == 156);
static_assert(HttpGetRequestV1::type_string.size() == 121);
static_assert(SettlementOrderV1::type_string.size() == 256);
static_assert(CancelOrdersV1::type_string.size() == 121);

// Keccak-256 of the type string followed by one word per field.
[[nodiscard]] Bytes32 struct_hash(const WebSocketAuthV1& value);
[[nodiscard]] Bytes32 struct_hash(const HttpGetRequestV1& value);
[[nodiscard]] Bytes32 struct_hash(const SettlementOrderV1& value);
[[nodiscard]] Bytes32 struct_hash(const CancelOrdersV1& value);

// targetHash of a signed GET: Keccak-256 of "GET\n" and the path with its query, byte for byte.
[[nodiscard]] Bytes32 get_request_target_hash(std::string_view path_and_query);
// orderIdsHash of a cancel batch: Keccak-256 of the ids concatenated in message order.
[[nodiscard]] Bytes32 order_ids_hash(std::span<const Bytes32> order_ids);

// The login's signature.
[[nodiscard]] Result<std::string> sign_ws_auth(const Signer& signer, const Eip712Domain& domain,
                                               const WebSocketAuthV1& auth);

}  // namespace zolva
