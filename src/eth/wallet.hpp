// The wallet key and what is derived from it.
//
// `WalletKey` holds the 32-byte secp256k1 secret. It zeroes its bytes when destroyed or moved
// from, and offers no way to print, format or log them: the only way out is `sign_digest`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/hex.hpp"
#include "common/result.hpp"

// The signing library's context, kept opaque here.
struct secp256k1_context_struct;

namespace zolva {

class WalletKey {
 public:
  // Optional "0x"/"0X" then exactly 64 hex digits, value in 1..n-1. The text is not kept.
  [[nodiscard]] static std::optional<WalletKey> from_hex(std::string_view text);

  WalletKey(const WalletKey& other);
  WalletKey& operator=(const WalletKey& other);
  WalletKey(WalletKey&& other) noexcept;
  WalletKey& operator=(WalletKey&& other) noexcept;
  ~WalletKey();

  // Secret bytes, for the signing code only.
  [[nodiscard]] const std::array<std::uint8_t, 32>& secret() const { return secret_; }

 private:
  WalletKey() = default;
  std::array<std::uint8_t, 32> secret_{};
};

// The address of a 64-byte uncompressed public key (without its 0x04 prefix): the last 20 bytes
// of its Keccak-256 hash.
[[nodiscard]] Address address_of_public_key(const std::array<std::uint8_t, 64>& public_key);

// 65-byte recoverable signature r || s || v with v = 27 + y parity, s in the lower half.
using Signature = std::array<std::uint8_t, 65>;

// "0x" and 40 hex digits in EIP-55 mixed-case checksum form.
[[nodiscard]] std::string to_checksum_address(const Address& address);

class Signer {
 public:
  // Derives the public key and the address once. Absent only if the signing library cannot
  // set up its context. Copies share one immutable signing context.
  [[nodiscard]] static std::optional<Signer> from_key(WalletKey key);

  [[nodiscard]] const Address& address() const { return address_; }
  // The address in EIP-55 checksum form, worked out once.
  [[nodiscard]] const std::string& checksum_address() const { return checksum_address_; }
  // 64-byte uncompressed public key without its 0x04 prefix.
  [[nodiscard]] const std::array<std::uint8_t, 64>& public_key() const { return public_key_; }
  // RFC 6979 deterministic ECDSA over a 32-byte digest (not hashed again); low-s.
  // The error is the signing library's own text; callers word it as "signing failed: {}".
  [[nodiscard]] Result<Signature> sign_digest(const Bytes32& digest) const;

 private:
  using Context = std::shared_ptr<const secp256k1_context_struct>;
  Signer(Context context, WalletKey key, std::array<std::uint8_t, 64> public_key, Address address)
      : context_(std::move(context)),
        key_(std::move(key)),
        public_key_(public_key),
        address_(address),
        checksum_address_(to_checksum_address(address)) {}
  Context context_;
  WalletKey key_;
  std::array<std::uint8_t, 64> public_key_;
  Address address_;
  std::string checksum_address_;
};

// "0x" and the 130 lower-case hex digits of r || s || v.
[[nodiscard]] std::string signature_text(const Signature& signature);

}  // namespace zolva
