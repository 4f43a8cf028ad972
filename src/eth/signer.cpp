/*
 * Derives a wallet's public key and address from its secret and signs digests with libsecp256k1. A
 * Signer comes into being through from_key, which creates the context, computes the public key and
 * hashes it to the address; any failing step gives no signer. sign_digest then uses the stored
 * context and key and changes neither.
 */
#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "eth/keccak.hpp"
#include "eth/wallet.hpp"

namespace zolva {
namespace {

// A signing context, randomised against side channels when the system offers a seed.
std::shared_ptr<const secp256k1_context> make_context() {
  secp256k1_context* raw = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  if (raw == nullptr) return nullptr;
  std::array<unsigned char, 32> seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) == 1) {
    // Blinding is only a hardening: signing stays correct without it.
    if (secp256k1_context_randomize(raw, seed.data()) != 1) {
      // No smart pointer owns `raw` yet, so this early return has to free it and wipe the seed
      // itself.
      secp256k1_context_destroy(raw);
      OPENSSL_cleanse(seed.data(), seed.size());
      return nullptr;
    }
  }
  OPENSSL_cleanse(seed.data(), seed.size());
  return std::shared_ptr<const secp256k1_context>(
      raw, [](const secp256k1_context* context) {
        // The library's destroy function takes a non-const pointer, while the shared pointer holds
        // a const one.
        secp256k1_context_destroy(const_cast<secp256k1_context*>(context));
      });
}

}  // namespace

Address address_of_public_key(const std::array<std::uint8_t, 64>& public_key) {
  const Bytes32 hash = keccak256(public_key);
  Address address{};
  // Skips the first 12 bytes of the 32-byte hash.
  std::copy(hash.end() - address.size(), hash.end(), address.begin());
  return address;
}

std::optional<Signer> Signer::from_key(WalletKey key) {
  auto context = make_context();
  if (!context) return std::nullopt;

  secp256k1_pubkey pubkey;
  // Fails for a secret of zero or one not below the curve order. It needs the created context; the
  // static one cannot do secret-key operations and serves only for serialising.
  if (secp256k1_ec_pubkey_create(context.get(), &pubkey, key.secret().data()) != 1) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 65> serialized{};
  std::size_t length = serialized.size();
  if (secp256k1_ec_pubkey_serialize(secp256k1_context_static, serialized.data(), &length, &pubkey,
                                    SECP256K1_EC_UNCOMPRESSED) != 1 ||
      length != serialized.size()) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 64> public_key{};
  // Drops the 0x04 byte that marks the uncompressed form, since the address hash covers the two
  // coordinates alone.
  std::copy(serialized.begin() + 1, serialized.end(), public_key.begin());
  const Address address = address_of_public_key(public_key);
  return Signer(std::move(context), std::move(key), public_key, address);
}

Result<Signature> Signer::sign_digest(const Bytes32& digest) const {
  secp256k1_ecdsa_recoverable_signature raw;
  // A null nonce function selects the library's RFC 6979 default; its signatures are low-s.
  if (secp256k1_ecdsa_sign_recoverable(context_.get(), &raw, digest.data(), key_.secret().data(),
                                       nullptr, nullptr) != 1) {
    return fail("secp256k1 could not sign the digest");
  }
  Signature signature{};
  int recovery_id = 0;
  // Writes r and s into the first 64 bytes and leaves the last one for v. Recovery ids 2 and 3,
  // for an r that was reduced by the curve order, are refused because v can only express 0 and 1.
  if (secp256k1_ecdsa_recoverable_signature_serialize_compact(
          secp256k1_context_static, signature.data(), &recovery_id, &raw) != 1 ||
      recovery_id < 0 || recovery_id > 1) {
    return fail("secp256k1 gave a signature without a usable recovery id");
  }
  signature[64] = static_cast<std::uint8_t>(27 + recovery_id);
  return signature;
}

}  // namespace zolva
