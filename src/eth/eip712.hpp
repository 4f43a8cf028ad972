// EIP-712 hashing and signing: domains, struct hashes, the digest and the signature text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/hex.hpp"
#include "common/result.hpp"
#include "eth/abi_words.hpp"
#include "eth/keccak.hpp"
#include "eth/wallet.hpp"

namespace zolva {

// An EIP-712 domain with exactly name, version, chainId and verifyingContract (never a salt).
struct Eip712Domain {
  std::string name;
  std::string version;
  Bytes32 chain_id{};  // uint256, big-endian
  Address verifying_contract{};
};

// Struct hash of the domain under
// EIP712Domain(string name,string version,uint256 chainId,address verifyingContract).
[[nodiscard]] Bytes32 domain_separator(const Eip712Domain& domain);
// Keccak-256 of 0x19 0x01 || domain separator || struct hash.
[[nodiscard]] Bytes32 eip712_digest(const Bytes32& domain_separator, const Bytes32& struct_hash);

// The Keccak-256 of a type string, worked out once per type.
template <const std::string_view& type_string>
const Bytes32& eip712_type_hash() {
  static const Bytes32 hash = keccak256(type_string);
  return hash;
}

// Type hash followed by the field words; hashed into the struct hash.
class StructEncoder {
 public:
  explicit StructEncoder(const Bytes32& type_hash) { add(type_hash); }

  StructEncoder& add(const Bytes32& word) {
    bytes_.insert(bytes_.end(), word.begin(), word.end());
    return *this;
  }
  StructEncoder& add_uint(std::uint64_t value) { return add(uint_word(value)); }
  StructEncoder& add_address(const Address& address) { return add(address_word(address)); }

  [[nodiscard]] Bytes32 hash() const { return keccak256(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Signs the digest of `struct_hash` in `domain`: the signature text ("0x" and 130 lower-case
// hex digits of r || s || v), or "signing failed: {}".
[[nodiscard]] Result<std::string> eip712_signature(const Signer& signer, const Eip712Domain& domain,
                                                   const Bytes32& struct_hash);
// The same, with the domain's separator worked out beforehand (for a domain that never changes).
[[nodiscard]] Result<std::string> eip712_signature(const Signer& signer, const Bytes32& domain_separator,
                                                   const Bytes32& struct_hash);

}  // namespace zolva
