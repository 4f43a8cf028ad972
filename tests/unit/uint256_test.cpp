/*
 * Checks how 256-bit unsigned integers are read and written: as hex quantities, as 32-byte
 * big-endian words and as decimal token or ETH amounts. Values at and beyond the 64-bit limit are
 * included to catch narrowing.
 */
#include "eth/uint256.hpp"

#include <gtest/gtest.h>

#include "tools/token_amount.hpp"

namespace zolva {
namespace {

const Uint256 two_to_64 = Uint256(1) << 64;

TEST(Quantity, ReadsNodeQuantitiesAndRefusesMalformedOnes) {
  // Letter case and leading zeros are accepted; the limit is 64 digits, so 65 are refused.
  const std::pair<std::string, Uint256> good[] = {
      {"0x0", 0}, {"0x1", 1}, {"0xAa36A7", 11155111}, {"0x00ff", 255}, {"0x" + std::string(64, 'f'), uint256_max()},
  };
  for (const auto& [text, value] : good) {
    const auto parsed = parse_quantity(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  const std::string bad_texts[] = {"", "0x", "12", "0xg1", "0x" + std::string(65, '1'), " 0x1", "-0x1"};
  for (const std::string& bad : bad_texts) {
    const auto parsed = parse_quantity(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error(), "invalid quantity " + bad);
  }
}

TEST(Quantity, WritesWithoutLeadingZeros) {
  EXPECT_EQ(quantity_text(0), "0x0");
  EXPECT_EQ(quantity_text(10), "0xa");
  EXPECT_EQ(quantity_text(256), "0x100");
  EXPECT_EQ(quantity_text(uint256_max()), "0x" + std::string(64, 'f'));
}

TEST(Words, RoundTripBigEndian) {
  // A shift by 240 bits leaves 30 bytes below, so 0x0102 lands in bytes 0 and 1, and 0x0304 fills
  // bytes 30 and 31.
  const Uint256 value = (Uint256(0x0102) << 240) | 0x0304;
  const Bytes32 word = uint256_word(value);
  EXPECT_EQ(word[0], 0x01);
  EXPECT_EQ(word[1], 0x02);
  EXPECT_EQ(word[30], 0x03);
  EXPECT_EQ(word[31], 0x04);
  EXPECT_EQ(uint256_from_word(word), value);
}

TEST(TokenAmount, WritesSixDecimalsAndEthEighteen) {
  // The fraction is padded to six digits: 2500000 / 10^6 gives 2.500000.
  const std::pair<Uint256, std::string> tokens[] = {
      {0, "0.000000"},
      {1, "0.000001"},
      {2500000, "2.500000"},
      {two_to_64 - 1, "18446744073709.551615"},
      {uint256_max(), "115792089237316195423570985008687907853269984665640564039457584007913129.639935"},
  };
  for (const auto& [amount, text] : tokens) EXPECT_EQ(tools::format_token_amount(amount), text);
  EXPECT_EQ(tools::format_eth_amount(1), "0.000000000000000001");
  EXPECT_EQ(tools::format_eth_amount(0), "0.000000000000000000");
  // 10^20 does not fit a 64-bit literal, so it is given as text.
  EXPECT_EQ(tools::format_eth_amount(Uint256("100000000000000000000")), "100.000000000000000000");
}

}  // namespace
}  // namespace zolva
