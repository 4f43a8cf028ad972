/*
 * Checks the conversion between hex text and bytes in both directions. Parsing takes an expected
 * byte count and accepts an optional prefix and mixed case, but no other length or character;
 * writing gives lower-case digits.
 */
#include "common/hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zolva {
namespace {

// The count is in bytes, so the text needs twice as many digits. A refusal is an absent value,
// distinct from the empty list that a count of 0 gives.
struct HexCase {
  std::string text;
  std::size_t count;
  std::optional<std::vector<std::uint8_t>> expected;
};

TEST(ParseHexBytes, AcceptsPrefixesAndMixedCaseRefusesEverythingElse) {
  const std::vector<std::uint8_t> bytes{0x0a, 0xff, 0x10};
  // In 0x0x0aff, dropping one prefix leaves 0x0aff, which has the six characters that three bytes
  // need but contains an x, so the digit check must catch it.
  const std::vector<HexCase> cases{
      {"0x0aff10", 3, bytes},
      {"0X0AfF10", 3, bytes},
      {"0aFF10", 3, bytes},
      {"", 0, std::vector<std::uint8_t>{}},
      {"0x", 0, std::vector<std::uint8_t>{}},
      {"0x0aff1", 3, std::nullopt},     // odd number of digits
      {"0x0aff", 3, std::nullopt},      // too short
      {"0x0aff1000", 3, std::nullopt},  // too long
      {"0x0afg10", 3, std::nullopt},    // not a digit
      {" 0x0aff10", 3, std::nullopt},   // blank before the prefix
      {"0x0aff10 ", 3, std::nullopt},   // trailing blank
      {"0x0x0aff", 3, std::nullopt},    // only one prefix is dropped
      {"x0aff10", 3, std::nullopt},
      {"00x0aff", 3, std::nullopt},
      {"+0aff10", 3, std::nullopt},
      {"0x", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_hex_bytes(c.text, c.count), c.expected) << "text: '" << c.text << "'";
  }
}

TEST(ParseHexBytes, FixedWidthsForMarketIdsAndAddresses) {
  const std::string digits64(64, 'A');
  const auto id = parse_bytes32("0x" + digits64);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ((*id)[0], 0xaa);
  EXPECT_EQ((*id)[31], 0xaa);
  // 63 and 65 digits: a value one digit off is neither padded nor cut.
  EXPECT_FALSE(parse_bytes32("0x" + digits64.substr(1)).has_value());
  EXPECT_FALSE(parse_bytes32("0x" + digits64 + "0").has_value());

  const auto address = parse_address_bytes("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(to_0x_hex(*address), "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  EXPECT_FALSE(parse_address_bytes("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe").has_value());
  // A 32-byte value is not shortened to an address.
  EXPECT_FALSE(parse_address_bytes(digits64).has_value());
}

TEST(DecodeHexInto, LeavesNoPartialBytesBehindOnFailure) {
  std::array<std::uint8_t, 4> out{};
  // The buffer starts as 0x55, so the zeros expected afterwards show that a failed call clears it,
  // whether it fails on a bad digit or, as in the second call, on a text one byte short. Callers
  // thus lose the old content on failure.
  out.fill(0x55);
  // The first three pairs decode before the bad digit is met.
  EXPECT_FALSE(decode_hex_into("0x0102030z", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{}));
  out.fill(0x55);
  EXPECT_FALSE(decode_hex_into("010203", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{}));
  EXPECT_TRUE(decode_hex_into("0xDEADbeef", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0xde, 0xad, 0xbe, 0xef}));
}

TEST(ToHex, LowerCaseDigitsWithAndWithoutPrefix) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
  EXPECT_EQ(to_0x_hex(bytes), "0x000fa0ff");
  EXPECT_EQ(to_hex({}), "");
  EXPECT_EQ(to_0x_hex({}), "0x");
}

}  // namespace
}  // namespace zolva
