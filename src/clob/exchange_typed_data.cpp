/*
 * Supplies what is particular to the exchange in EIP-712 signing: its domains, the struct hashes
 * of its structures, the digests that fill two of their fields, and the login signature. For a
 * signed GET or a cancel batch, get_request_target_hash or order_ids_hash gives the value of the
 * structure's hash field, which must be set before struct_hash runs. A struct hash and a domain
 * then go together into eip712_signature, as sign_ws_auth shows.
 */
#include "clob/exchange_typed_data.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "eth/keccak.hpp"

namespace zolva {
namespace {

Eip712Domain exchange_domain(std::string name) {
  // Version, chain and contract are the same for each caller here, so the name alone tells these
  // domains apart.
  return Eip712Domain{std::move(name), "1", uint_word(EXCHANGE_CHAIN_ID), EXCHANGE_CONTRACT};
}

}  // namespace

Eip712Domain ws_auth_domain(std::uint64_t chain_id, const Address& verifying_contract) {
  return Eip712Domain{"Exchange WebSocket", "1", uint_word(chain_id), verifying_contract};
}

Eip712Domain http_request_domain() { return exchange_domain("Exchange HTTP"); }

Eip712Domain order_domain() { return exchange_domain("Exchange"); }

// Has the login domain's name; the differing type hashes keep a login and a cancel from sharing a
// struct hash.
Eip712Domain cancel_domain() { return exchange_domain("Exchange WebSocket"); }

Bytes32 struct_hash(const WebSocketAuthV1& value) {
  return StructEncoder(eip712_type_hash<WebSocketAuthV1::type_string>())
      .add_uint(value.protocol_version)
      .add_address(value.account)
      .add_address(value.signer)
      .add(value.challenge)
      .add_uint(value.issued_at)
      .add_uint(value.challenge_expiration)
      .add_uint(value.session_expiration)
      .hash();
}

Bytes32 struct_hash(const HttpGetRequestV1& value) {
  return StructEncoder(eip712_type_hash<HttpGetRequestV1::type_string>())
      .add_uint(value.protocol_version)
      .add_address(value.account)
      .add_address(value.signer)
      .add(value.target_hash)
      .add_uint(value.nonce)
      .add_uint(value.expiration)
      .hash();
}

Bytes32 struct_hash(const SettlementOrderV1& value) {
  // maker_amount and taker_amount have the same type, so swapping their lines would still compile
  // but sign another order. The 14 fields and the type hash make 15 * 32 = 480 bytes.
  return StructEncoder(eip712_type_hash<SettlementOrderV1::type_string>())
      .add_uint(value.protocol_version)
      .add_address(value.maker)
      .add_address(value.signer)
      .add_address(value.taker)
      .add(value.outcome_id)
      .add(value.market_id)
      .add_uint(value.side)
      .add_uint(value.time_in_force)
      .add_uint(value.maker_amount)
      .add_uint(value.taker_amount)
      .add_uint(value.min_fill_amount)
      .add_uint(value.expiration)
      .add_uint(value.nonce_epoch)
      .add(value.salt)
      .hash();
}

Bytes32 struct_hash(const CancelOrdersV1& value) {
  return StructEncoder(eip712_type_hash<CancelOrdersV1::type_string>())
      .add_uint(value.protocol_version)
      .add_address(value.account)
      .add_address(value.signer)
      .add(value.order_ids_hash)
      .add_uint(value.nonce)
      .add_uint(value.expiration)
      .hash();
}

Bytes32 get_request_target_hash(std::string_view path_and_query) {
  std::string message = "GET\n";
  message.append(path_and_query);
  return keccak256(message);
}

Bytes32 order_ids_hash(std::span<const Bytes32> order_ids) {
  // Three ids make one 96-byte message; the result is a single word for the structure, whatever
  // the batch size.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(order_ids.size() * 32);
  for (const Bytes32& id : order_ids) bytes.insert(bytes.end(), id.begin(), id.end());
  return keccak256(bytes);
}

Result<std::string> sign_ws_auth(const Signer& signer, const Eip712Domain& domain,
                                 const WebSocketAuthV1& auth) {
  return eip712_signature(signer, domain, struct_hash(auth));
}

}  // namespace zolva
