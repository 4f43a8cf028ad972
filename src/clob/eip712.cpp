/*
 * Turns typed structures into EIP-712 digests and has a Signer sign them. Each struct_hash
 * overload feeds a StructEncoder the type hash and then one 32-byte word per field;
 * domain_separator does the same for the domain. eip712_signature joins both hashes through
 * eip712_digest and returns the signature as text. The fields are listed by hand, so their order
 * must follow the type string: nothing at compile time ties the two together.
 */
#include "clob/eip712.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "common/keccak.hpp"

namespace zolva {
namespace {

// Hashed exactly as it stands, so changing even a space alters the domain separator and with it
// the signed digest.
constexpr std::string_view kDomainTypeString =
    "EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)";

// The Keccak-256 of a type string, worked out once per type.
template <const std::string_view& type_string>
const Bytes32& type_hash() {
  // Each type string instantiates its own static, and C++ initialises it once even if several
  // threads arrive together.
  static const Bytes32 hash = keccak256(type_string);
  return hash;
}

// Type hash followed by the field words; hashed into the struct hash.
class StructEncoder {
 public:
  explicit StructEncoder(const Bytes32& type_hash) { add(type_hash); }

  StructEncoder& add(const Bytes32& word) {
    // Words are joined without lengths or separators: six fields after the type hash make 7 * 32 =
    // 224 bytes.
    bytes_.insert(bytes_.end(), word.begin(), word.end());
    return *this;
  }
  StructEncoder& add_uint(std::uint64_t value) { return add(uint_word(value)); }
  StructEncoder& add_address(const Address& address) { return add(address_word(address)); }

  [[nodiscard]] Bytes32 hash() const { return keccak256(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

Eip712Domain exchange_domain(std::string name) {
  return Eip712Domain{std::move(name), "1", uint_word(EXCHANGE_CHAIN_ID), EXCHANGE_CONTRACT};
}

}  // namespace

Bytes32 uint_word(std::uint64_t value) {
  Bytes32 word{};
  for (std::size_t i = 0; i < 8; ++i) {
    // Big-endian and right-aligned: 258 (0x0102) puts 0x02 in byte 31 and 0x01 in byte 30, while
    // bytes 0 to 23 stay zero.
    word[31 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return word;
}

Bytes32 address_word(const Address& address) {
  Bytes32 word{};
  // A 20-byte address fills bytes 12 to 31; the 12 zeros in front pad it to a word.
  std::copy(address.begin(), address.end(), word.begin() + 12);
  return word;
}

Eip712Domain ws_auth_domain(std::uint64_t chain_id, const Address& verifying_contract) {
  return Eip712Domain{"Exchange WebSocket", "1", uint_word(chain_id), verifying_contract};
}

Eip712Domain http_request_domain() { return exchange_domain("Exchange HTTP"); }

Eip712Domain order_domain() { return exchange_domain("Exchange"); }

Eip712Domain cancel_domain() { return exchange_domain("Exchange WebSocket"); }

Bytes32 domain_separator(const Eip712Domain& domain) {
  // EIP-712 encodes strings as their Keccak-256, hence the hashed name and version. The chain id
  // is already a word, so it goes in through add.
  return StructEncoder(type_hash<kDomainTypeString>())
      .add(keccak256(domain.name))
      .add(keccak256(domain.version))
      .add(domain.chain_id)
      .add_address(domain.verifying_contract)
      .hash();
}

Bytes32 eip712_digest(const Bytes32& separator, const Bytes32& hash) {
  // Two prefix bytes, the separator at offset 2 and the struct hash at offset 34 make 2 + 32 + 32
  // = 66 bytes.
  std::array<std::uint8_t, 66> message{};
  message[0] = 0x19;
  message[1] = 0x01;
  std::copy(separator.begin(), separator.end(), message.begin() + 2);
  std::copy(hash.begin(), hash.end(), message.begin() + 34);
  return keccak256(message);
}

Bytes32 struct_hash(const WebSocketAuthV1& value) {
  return StructEncoder(type_hash<WebSocketAuthV1::type_string>())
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
  return StructEncoder(type_hash<HttpGetRequestV1::type_string>())
      .add_uint(value.protocol_version)
      .add_address(value.account)
      .add_address(value.signer)
      .add(value.target_hash)
      .add_uint(value.nonce)
      .add_uint(value.expiration)
      .hash();
}

Bytes32 struct_hash(const SettlementOrderV1& value) {
  return StructEncoder(type_hash<SettlementOrderV1::type_string>())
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
  return StructEncoder(type_hash<CancelOrdersV1::type_string>())
      .add_uint(value.protocol_version)
      .add_address(value.account)
      .add_address(value.signer)
      .add(value.order_ids_hash)
      .add_uint(value.nonce)
      .add_uint(value.expiration)
      .hash();
}

Bytes32 get_request_target_hash(std::string_view path_and_query) {
  // Method and path are parted by one line feed and nothing follows the query, so reordering its
  // pairs gives another hash.
  std::string message = "GET\n";
  message.append(path_and_query);
  return keccak256(message);
}

Bytes32 order_ids_hash(std::span<const Bytes32> order_ids) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(order_ids.size() * 32);
  // Ids go in raw and in the given order; an empty span gives the hash of zero bytes.
  for (const Bytes32& id : order_ids) bytes.insert(bytes.end(), id.begin(), id.end());
  return keccak256(bytes);
}

Result<std::string> eip712_signature(const Signer& signer, const Eip712Domain& domain,
                                     const Bytes32& hash) {
  // Callers that already hold a separator can use the other overload and save this hashing.
  return eip712_signature(signer, domain_separator(domain), hash);
}

Result<std::string> eip712_signature(const Signer& signer, const Bytes32& separator, const Bytes32& hash) {
  const Bytes32 digest = eip712_digest(separator, hash);
  Result<Signature> signature = signer.sign_digest(digest);
  if (!signature) return fail(fmt::format("signing failed: {}", signature.error()));
  return signature_text(*signature);
}

Result<std::string> sign_ws_auth(const Signer& signer, const Eip712Domain& domain,
                                 const WebSocketAuthV1& auth) {
  return eip712_signature(signer, domain, struct_hash(auth));
}

}  // namespace zolva
