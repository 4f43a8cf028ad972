/*
 * Checks the path from a hex private key to an Ethereum signature: parsing into WalletKey, moving
 * the key into a Signer, deriving the address and signing 32-byte digests. Signatures are compared
 * with a fixed reference and also verified by recovering the public key with libsecp256k1
 * directly. The WalletKey tests look at the object's memory and at moved-from objects, because
 * clearing the secret is part of the behaviour they check.
 */
#include "eth/wallet.hpp"

#include <gtest/gtest.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "eth/keccak.hpp"

namespace zolva {
namespace {

constexpr std::string_view kKeyText =
    "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// The order n of the secp256k1 group. Valid private keys run from 1 to n - 1, so this is the first
// value that is too large.
constexpr std::string_view kOrder =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
constexpr std::string_view kOrderMinusOne =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
// n is odd, so this is (n - 1) / 2, the largest s value that counts as low.
constexpr std::string_view kHalfOrder =
    "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";

// Builds a signer from key text that must be valid. The key is moved along, which zeroes the local
// copy in key.
Signer signer_for(std::string_view key_text) {
  auto key = WalletKey::from_hex(key_text);
  EXPECT_TRUE(key.has_value()) << key_text;
  auto signer = Signer::from_key(std::move(*key));
  EXPECT_TRUE(signer.has_value());
  return std::move(*signer);
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(WalletKeyFromHex, AcceptsScalarsFromOneToOrderMinusOne) {
  const std::string zeros(64, '0');
  // Covers both ends of the range, 1 and n - 1, as well as an upper-case prefix and digits and
  // text with no prefix at all.
  const std::vector<std::string> valid{
      std::string(kKeyText),
      "0X4C0883A69102937D6231471B5DBB6204FE5129617082792AE468D01A3F362318",
      std::string(kKeyText.substr(2)),
      zeros.substr(1) + "1",
      std::string(kOrderMinusOne),
  };
  for (const auto& text : valid) EXPECT_TRUE(WalletKey::from_hex(text).has_value()) << text;

  const std::vector<std::string> invalid{
      "",
      "0x",
      zeros,
      "0x" + zeros,
      std::string(kOrder),                                // n itself
      "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142",  // n + 1
      std::string(64, 'f'),
      std::string(kKeyText.substr(0, 65)),                // 63 digits
      std::string(kKeyText) + "0",                        // 65 digits
      std::string(kKeyText.substr(0, 64)) + "g",          // not a digit
      " " + std::string(kKeyText),                        // not trimmed here
  };
  for (const auto& text : invalid) EXPECT_FALSE(WalletKey::from_hex(text).has_value()) << text;
}

TEST(WalletKey, DestructorZeroesTheSecret) {
  // Raw storage lets the test read the bytes after the object is destroyed, since the array
  // outlives it. alignas is needed because a char array alone does not guarantee the alignment
  // WalletKey requires.
  alignas(WalletKey) unsigned char storage[sizeof(WalletKey)];
  auto* key = new (storage) WalletKey(*WalletKey::from_hex(kKeyText));
  const auto expected = parse_bytes32(kKeyText);
  ASSERT_EQ(key->secret(), *expected);
  // The secret sits somewhere in the object's bytes before destruction...
  ASSERT_NE(std::search(storage, storage + sizeof(storage), expected->begin(), expected->end()),
            storage + sizeof(storage));
  // An object made with placement new is not destroyed automatically, so the destructor is called
  // by hand, and exactly once.
  key->~WalletKey();
  // ...and nowhere after it.
  EXPECT_TRUE(all_zero(std::span<const std::uint8_t>(storage, sizeof(storage))));
}

TEST(WalletKey, MovingZeroesTheSourceCopyingKeepsIt) {
  const auto expected = *parse_bytes32(kKeyText);
  WalletKey first = *WalletKey::from_hex(kKeyText);

  WalletKey copy(first);
  EXPECT_EQ(copy.secret(), expected);
  EXPECT_EQ(first.secret(), expected);

  WalletKey moved(std::move(first));
  EXPECT_EQ(moved.secret(), expected);
  EXPECT_TRUE(all_zero(first.secret()));  // NOLINT(bugprone-use-after-move)

  // The target already holds another key, the value 1, so move assignment must replace an existing
  // secret and not just fill an empty object.
  WalletKey target = *WalletKey::from_hex("0x" + std::string(63, '0') + "1");
  target = std::move(moved);
  EXPECT_EQ(target.secret(), expected);
  EXPECT_TRUE(all_zero(moved.secret()));  // NOLINT(bugprone-use-after-move)

  // Through the reference, source and destination are one object. An assignment that copies and
  // then zeroes its source would wipe the key here.
  auto& self = target;
  target = std::move(self);  // self-move keeps the key
  EXPECT_EQ(target.secret(), expected);
}

TEST(Signer, DerivesTheEthereumAddress) {
  struct Case {
    std::string key;
    std::string address;
  };
  const std::vector<Case> cases{
      {std::string(kKeyText), "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23"},
      {"0x" + std::string(63, '0') + "1", "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf"},
  };
  for (const auto& c : cases) {
    const Signer signer = signer_for(c.key);
    EXPECT_EQ(to_checksum_address(signer.address()), c.address);
    // Recomputing the address from the public key shows that the two values the signer exposes
    // belong together.
    EXPECT_EQ(address_of_public_key(signer.public_key()), signer.address());
  }
}

TEST(ChecksumAddress, MatchesTheMixedCaseExamples) {
  const std::vector<std::string> examples{
      "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
      "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
      "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB",
      "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
  };
  for (const auto& example : examples) {
    // Lower-casing removes the checksum, which is carried only by the letter case, so the function
    // has to compute it anew from the address bytes.
    std::string lower = example;
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(to_checksum_address(*parse_address_bytes(lower)), example);
  }
  EXPECT_EQ(to_checksum_address(Address{}), "0x0000000000000000000000000000000000000000");
}

class SignDigest : public ::testing::Test {
 protected:
  // Checks that the signature recovers to `signer`'s public key over `digest`.
  static void expect_recovers(const Signer& signer, const Bytes32& digest, const Signature& sig) {
    // Uses its own context, so recovery does not depend on any state inside the signer.
    secp256k1_context* context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    secp256k1_ecdsa_recoverable_signature raw;
    // The first 64 bytes are r and s. The last byte is 27 or 28, while the library expects a
    // recovery id, so 27 is subtracted to give 0 or 1.
    ASSERT_EQ(secp256k1_ecdsa_recoverable_signature_parse_compact(context, &raw, sig.data(),
                                                                  sig[64] - 27),
              1);
    secp256k1_pubkey pubkey;
    ASSERT_EQ(secp256k1_ecdsa_recover(context, &pubkey, &raw, digest.data()), 1);
    std::array<std::uint8_t, 65> serialized{};
    // Passed in as the buffer's capacity and set by the call to the number of bytes written.
    std::size_t length = serialized.size();
    ASSERT_EQ(secp256k1_ec_pubkey_serialize(context, serialized.data(), &length, &pubkey,
                                            SECP256K1_EC_UNCOMPRESSED),
              1);
    secp256k1_context_destroy(context);
    // The uncompressed form is a 0x04 marker followed by 64 coordinate bytes. public_key() is
    // compared without the marker, hence the start at offset 1.
    EXPECT_TRUE(std::equal(serialized.begin() + 1, serialized.end(), signer.public_key().begin()));
  }
};

TEST_F(SignDigest, MatchesTheDeterministicReferenceSignature) {
  // Reference produced by an independent secp256k1 implementation (RFC 6979, low-s).
  const Signer signer = signer_for(kKeyText);
  const Bytes32 digest = keccak256(std::string_view("zolva"));
  const auto signature = signer.sign_digest(digest);
  ASSERT_TRUE(signature.has_value()) << signature.error();
  // The text is 0x, then 64 digits each for r and s, then the last byte: 1c is 28.
  EXPECT_EQ(signature_text(*signature),
            "0xc62ae4ad456ed048f5227f6d9b5a754f1b16d1076c67d5b32d2f15c7c865aef7"
            "03ee68234bc813cd71b3ea5ab1b269a70178af82f14693c9819af02b3ea231ff1c");
}

TEST_F(SignDigest, RecoverableLowSAndDeterministic) {
  const Signer signer = signer_for(kKeyText);
  const Signer copy = signer;  // shares the context, holds its own key copy
  const auto half_order = *parse_bytes32(kHalfOrder);
  bool saw_27 = false;
  bool saw_28 = false;
  for (std::uint8_t i = 0; i < 16; ++i) {
    const Bytes32 digest = keccak256(std::span<const std::uint8_t>(&i, 1));
    const auto signature = signer.sign_digest(digest);
    ASSERT_TRUE(signature.has_value());
    const auto again = copy.sign_digest(digest);
    ASSERT_TRUE(again.has_value());
    // The nonce follows from key and digest and not from random data, so a copied signer must
    // produce identical bytes.
    EXPECT_EQ(*signature, *again);

    const std::uint8_t v = (*signature)[64];
    ASSERT_TRUE(v == 27 || v == 28) << int{v};
    saw_27 |= v == 27;
    saw_28 |= v == 28;
    // Bytes 32 to 63 hold s in big-endian order, so lexicographic order equals numeric order.
    // Less-than or equal together mean s is at most half the order. The limit matters because n -
    // s would also verify, giving two signatures for one digest.
    EXPECT_TRUE(std::lexicographical_compare(signature->begin() + 32, signature->begin() + 64,
                                             half_order.begin(), half_order.end()) ||
                std::equal(signature->begin() + 32, signature->begin() + 64, half_order.begin()));
    expect_recovers(signer, digest, *signature);
    // 65 bytes give 130 hex digits, plus two characters for 0x.
    EXPECT_EQ(signature_text(*signature).size(), 132u);
  }
  EXPECT_TRUE(saw_27 && saw_28);  // both parities occur over 16 digests
  EXPECT_NE(*signer.sign_digest(Bytes32{}), *signer.sign_digest(keccak256(std::string_view(""))));
}

}  // namespace
}  // namespace zolva
