#include <openssl/crypto.h>
#include <secp256k1.h>

#include "eth/wallet.hpp"

namespace zolva {

std::optional<WalletKey> WalletKey::from_hex(std::string_view text) {
  WalletKey key;  // zeroes itself on every way out of this function
  if (!decode_hex_into(text, key.secret_)) return std::nullopt;
  // Range check 1..n-1 only; the static context is enough for it.
  if (secp256k1_ec_seckey_verify(secp256k1_context_static, key.secret_.data()) != 1) {
    return std::nullopt;
  }
  return std::optional<WalletKey>(std::move(key));
}

WalletKey::WalletKey(const WalletKey& other) : secret_(other.secret_) {}

WalletKey& WalletKey::operator=(const WalletKey& other) {
  secret_ = other.secret_;
  return *this;
}

WalletKey::WalletKey(WalletKey&& other) noexcept : secret_(other.secret_) {
  OPENSSL_cleanse(other.secret_.data(), other.secret_.size());
}

WalletKey& WalletKey::operator=(WalletKey&& other) noexcept {
  if (this != &other) {
    secret_ = other.secret_;
    OPENSSL_cleanse(other.secret_.data(), other.secret_.size());
  }
  return *this;
}

WalletKey::~WalletKey() { OPENSSL_cleanse(secret_.data(), secret_.size()); }

}  // namespace zolva
