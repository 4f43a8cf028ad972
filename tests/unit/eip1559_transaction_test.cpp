/*
 * Checks the RLP encoder at the lengths where its prefix changes form, then the whole transaction
 * path built on test vectors from a JSON file. For each vector a transaction is filled in, encoded
 * for signing, hashed and signed. Each stage is compared on its own, so the first mismatch shows
 * which stage went wrong.
 */
#include "eth/eip1559_transaction.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "eth/rlp.hpp"

namespace zolva {
namespace {

// Accepts text with or without 0x. Bad hex records a failure and yields empty bytes, so the caller
// carries on and its own comparisons still report.
Bytes hex_bytes(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  auto bytes = parse_hex_bytes(text, text.size() / 2);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(Bytes{});
}

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(Rlp, EncodesStringsIntegersAndListsAtTheirLengthBoundaries) {
  struct Case {
    std::string name;
    Bytes encoded;
    std::string expected;
  };
  // The rlp_append functions add to the end of a buffer, so each of these helpers starts from an
  // empty one to get a single encoding.
  const auto bytes_of = [](const Bytes& bytes) {
    Bytes out;
    rlp_append_bytes(out, bytes);
    return out;
  };
  const auto uint_of = [](const Uint256& value) {
    Bytes out;
    rlp_append_uint(out, value);
    return out;
  };
  const auto list_of = [](const Bytes& payload) {
    Bytes out;
    rlp_append_list(out, payload);
    return out;
  };
  // 55 is the longest length that fits in the prefix itself: 0x80 + 55 = 0xb7 for strings, 0xc0 +
  // 55 = 0xf7 for lists. From 56 on, the prefix counts the length bytes that follow, so 56 gives
  // b8 38 and 256 gives b9 01 00.
  const Case cases[] = {
      {"empty string", bytes_of({}), "80"},
      {"one byte below 0x80 stands for itself", bytes_of({0x7f}), "7f"},
      {"one byte of 0x80 takes a prefix", bytes_of({0x80}), "8180"},
      {"55 bytes: short form", bytes_of(Bytes(55, 0xaa)), "b7" + repeat("aa", 55)},
      {"56 bytes: long form", bytes_of(Bytes(56, 0xaa)), "b838" + repeat("aa", 56)},
      {"256 bytes: two length bytes", bytes_of(Bytes(256, 0)), "b90100" + std::string(512, '0')},
      {"zero is the empty string", uint_of(0), "80"},
      {"127", uint_of(127), "7f"},
      {"128", uint_of(128), "8180"},
      {"1024 without leading zeros", uint_of(1024), "820400"},
      {"2^256 - 1", uint_of(uint256_max()), "a0" + std::string(64, 'f')},
      {"empty list", list_of({}), "c0"},
      {"list of 55 payload bytes", list_of(Bytes(55, 1)), "f7" + repeat("01", 55)},
      {"list of 56 payload bytes", list_of(Bytes(56, 1)), "f838" + repeat("01", 56)},
  };
  for (const Case& c : cases) EXPECT_EQ(to_hex(c.encoded), c.expected) << c.name;
}

// Vectors made with ethers by tests/peers/make_transaction_vectors.mjs.
TEST(Eip1559Transaction, MatchesTheVectorsOfAnIndependentImplementation) {
  std::ifstream in(std::string(ZOLVA_TEST_DATA_DIR) + "/transaction_vectors.json");
  ASSERT_TRUE(in.good());
  const auto data = nlohmann::json::parse(in);
  auto key = WalletKey::from_hex(data["key"].get<std::string>());
  ASSERT_TRUE(key.has_value());
  auto signer = Signer::from_key(std::move(*key));
  ASSERT_TRUE(signer.has_value());
  // Without a minimum count, an empty vector list would let the loop below pass without checking
  // anything.
  ASSERT_GE(data["vectors"].size(), 4u);
  for (const auto& vector : data["vectors"]) {
    const std::string name = vector["name"];
    Eip1559Transaction transaction;
    // Numbers are stored as strings in the file. Chain id and nonce must fit 64 bits; the fees and
    // the gas limit go through Uint256.
    transaction.chain_id = std::stoull(vector["chain_id"].get<std::string>());
    transaction.nonce = std::stoull(vector["nonce"].get<std::string>());
    transaction.max_priority_fee_per_gas = Uint256(vector["max_priority_fee_per_gas"].get<std::string>());
    transaction.max_fee_per_gas = Uint256(vector["max_fee_per_gas"].get<std::string>());
    transaction.gas_limit = Uint256(vector["gas_limit"].get<std::string>());
    auto to = parse_address_bytes(vector["to"].get<std::string>());
    ASSERT_TRUE(to.has_value()) << name;
    transaction.to = *to;
    transaction.data = hex_bytes(vector["data"].get<std::string>());

    EXPECT_EQ(to_0x_hex(encode_for_signing(transaction)), vector["unsigned"]) << name;
    EXPECT_EQ(to_0x_hex(signing_digest(transaction)), vector["digest"]) << name;
    // The signed bytes can match a stored vector only because signing is deterministic: the same
    // key and digest give the same signature.
    const auto signed_bytes = sign_transaction(transaction, *signer);
    ASSERT_TRUE(signed_bytes.has_value()) << name;
    EXPECT_EQ(to_0x_hex(*signed_bytes), vector["signed"]) << name;
  }
}

}  // namespace
}  // namespace zolva
