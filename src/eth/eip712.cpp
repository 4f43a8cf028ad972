/*
 * Turns a domain and a struct hash into a signature text. The domain is hashed to a separator, the
 * separator and the struct hash are joined into one digest, and the signer signs that. Callers
 * that hold a ready separator enter at the second overload, to which the first one forwards.
 */
#include "eth/eip712.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace zolva {
namespace {

constexpr std::string_view kDomainTypeString =
    "EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)";

}  // namespace

Bytes32 domain_separator(const Eip712Domain& domain) {
  // The words must follow the order of the fields in kDomainTypeString. Strings enter as their
  // hashes, so that each field takes one 32-byte word.
  return StructEncoder(eip712_type_hash<kDomainTypeString>())
      .add(keccak256(domain.name))
      .add(keccak256(domain.version))
      .add(domain.chain_id)
      .add_address(domain.verifying_contract)
      .hash();
}

Bytes32 eip712_digest(const Bytes32& separator, const Bytes32& hash) {
  // Two prefix bytes, the separator at 2 to 33 and the struct hash at 34 to 65 make 66 bytes.
  std::array<std::uint8_t, 66> message{};
  message[0] = 0x19;
  message[1] = 0x01;
  std::copy(separator.begin(), separator.end(), message.begin() + 2);
  std::copy(hash.begin(), hash.end(), message.begin() + 34);
  return keccak256(message);
}

Result<std::string> eip712_signature(const Signer& signer, const Eip712Domain& domain,
                                     const Bytes32& hash) {
  return eip712_signature(signer, domain_separator(domain), hash);
}

Result<std::string> eip712_signature(const Signer& signer, const Bytes32& separator, const Bytes32& hash) {
  const Bytes32 digest = eip712_digest(separator, hash);
  Result<Signature> signature = signer.sign_digest(digest);
  if (!signature) return fail(fmt::format("signing failed: {}", signature.error()));
  return signature_text(*signature);
}

}  // namespace zolva
