/*
 * Serialises a type 2 transaction and signs it. The same field encoder feeds both the signing
 * digest and the final bytes, so what is signed and what is sent cannot drift apart. Signing
 * hashes the unsigned envelope, hands the digest to the signer, then encodes the fields again with
 * the signature values appended.
 */
#include "eth/eip1559_transaction.hpp"

#include <span>

#include "eth/keccak.hpp"

namespace zolva {
namespace {

constexpr std::uint8_t transaction_type = 0x02;

Bytes unsigned_fields(const Eip1559Transaction& transaction) {
  Bytes fields;
  fields.reserve(128 + transaction.data.size());
  // The order of these calls is the wire format; changing it changes the digest and the meaning of
  // the fields.
  rlp_append_uint(fields, transaction.chain_id);
  rlp_append_uint(fields, transaction.nonce);
  rlp_append_uint(fields, transaction.max_priority_fee_per_gas);
  rlp_append_uint(fields, transaction.max_fee_per_gas);
  rlp_append_uint(fields, transaction.gas_limit);
  rlp_append_bytes(fields, transaction.to);
  rlp_append_uint(fields, transaction.value);
  rlp_append_bytes(fields, transaction.data);
  // An empty payload is encoded as the single byte 0xc0.
  rlp_append_list(fields, {});  // access list
  return fields;
}

Bytes typed_envelope(const Bytes& fields) {
  // The type byte stands before the list and is not part of its length.
  Bytes out{transaction_type};
  rlp_append_list(out, fields);
  return out;
}

}  // namespace

Bytes encode_for_signing(const Eip1559Transaction& transaction) {
  return typed_envelope(unsigned_fields(transaction));
}

Bytes32 signing_digest(const Eip1559Transaction& transaction) {
  return keccak256(std::span<const std::uint8_t>(encode_for_signing(transaction)));
}

Bytes encode_signed(const Eip1559Transaction& transaction, const Signature& signature) {
  Bytes fields = unsigned_fields(transaction);
  Bytes32 r{};
  Bytes32 s{};
  std::copy(signature.begin(), signature.begin() + 32, r.begin());
  std::copy(signature.begin() + 32, signature.begin() + 64, s.begin());
  // v = 27 becomes 0, which RLP writes as the empty string 0x80; v = 28 becomes the byte 0x01.
  rlp_append_uint(fields, signature[64] - 27u);
  // As integers, r and s lose their leading zero bytes, which RLP does not allow in numbers.
  rlp_append_uint(fields, uint256_from_word(r));
  rlp_append_uint(fields, uint256_from_word(s));
  return typed_envelope(fields);
}

Result<Bytes> sign_transaction(const Eip1559Transaction& transaction, const Signer& signer) {
  auto signature = signer.sign_digest(signing_digest(transaction));
  if (!signature) return fail(std::move(signature.error()));
  return encode_signed(transaction, *signature);
}

}  // namespace zolva
