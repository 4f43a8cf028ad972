/*
 * Pins down the exact bytes the contract call builders produce, the way raw call answers are
 * decoded, and the poll interval derived from a node's URL. Builder tests compare the target
 * address and the whole calldata in hex, assembled from the same word strings that the reader
 * tests reuse. Reader tests turn hand-built hex into bytes through answer() and pass them to a
 * decoder, which gives either a value or an error text that names the contract function.
 */
#include "chain/contract_calls.hpp"

#include <gtest/gtest.h>

#include "chain/contract_reads.hpp"
#include "chain/poll_interval.hpp"

#include <fmt/format.h>

namespace zolva {
namespace {

// These constants are dereferenced right after parsing, before any test runs, so the literals must
// stay well formed: 40 hex digits for an address, 64 for a word.
const Address owner = *parse_address_bytes("0x1111111111111111111111111111111111111111");
const Address other = *parse_address_bytes("0x2222222222222222222222222222222222222222");
const Bytes32 market = *parse_bytes32("0x" + std::string(62, 'a') + "01");
// An address sits in the last 20 bytes of its 32-byte word, hence 24 zero digits before its 40
// digits. The market id fills a whole word and needs no padding.
const std::string owner_word = std::string(24, '0') + std::string(40, '1');
const std::string other_word = std::string(24, '0') + std::string(40, '2');
const std::string market_word = std::string(62, 'a') + "01";

// Writes the value as one big-endian word of 64 hex digits. For 2500000 the digits are 2625a0, so
// 58 zeros go in front.
std::string word_of(unsigned value) {
  std::string digits = fmt::format("{:x}", value);
  return std::string(64 - digits.size(), '0') + digits;
}

// Expected calldata is 8 hex digits of selector followed by 64 digits per argument, without a 0x
// prefix because to_hex adds none.
TEST(ContractCalls, SelectorThenOneWordPerArgument) {
  struct Case {
    std::string name;
    ContractCall call;
    Address to;
    std::string calldata;
  };
  // Neighbouring arguments differ in value (owner and other, outcome 1 and amount 2500000), so a
  // builder that swapped two of them would fail here.
  const Case cases[] = {
      {"markets", markets_call(nullptr, MARKET_CONTRACT, market), MARKET_CONTRACT, "7564912b" + market_word},
      {"ERC-1155 balanceOf", token_balance_of_call(nullptr, MARKET_CONTRACT, owner, market), MARKET_CONTRACT,
       "00fdd58e" + owner_word + market_word},
      {"redeemOutcome", redeem_outcome_call(nullptr, MARKET_CONTRACT, market, 1, 2500000), MARKET_CONTRACT,
       "ab50070d" + market_word + word_of(1) + word_of(2500000)},
      {"isApprovedForAll", is_approved_for_all_call(nullptr, MARKET_CONTRACT, owner, other), MARKET_CONTRACT,
       "e985e9c5" + owner_word + other_word},
      {"setApprovalForAll true", set_approval_for_all_call(nullptr, MARKET_CONTRACT, other, true), MARKET_CONTRACT,
       "a22cb465" + other_word + word_of(1)},
      {"setApprovalForAll false", set_approval_for_all_call(nullptr, MARKET_CONTRACT, other, false), MARKET_CONTRACT,
       "a22cb465" + other_word + word_of(0)},
      {"approve of everything", approve_call(nullptr, USDC_CONTRACT, other, uint256_max()), USDC_CONTRACT,
       "095ea7b3" + other_word + std::string(64, 'f')},
      {"allowance", allowance_call(nullptr, USDC_CONTRACT, owner, other), USDC_CONTRACT,
       "dd62ed3e" + owner_word + other_word},
      {"ERC-20 balanceOf", usdc_balance_of_call(nullptr, USDC_CONTRACT, owner), USDC_CONTRACT, "70a08231" + owner_word},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call.to, c.to) << c.name;
    EXPECT_EQ(to_hex(c.call.calldata), c.calldata) << c.name;
  }
  // Four selector bytes plus three words make 4 + 3 * 32 = 100 bytes; with one word it is 36.
  EXPECT_EQ(redeem_outcome_call(nullptr, MARKET_CONTRACT, market, 1, 2500000).calldata.size(), 100u);
  EXPECT_EQ(markets_call(nullptr, MARKET_CONTRACT, market).calldata.size(), 36u);
}

// Two digits make a byte, so half the text length is the byte count to ask for. The text must be
// valid hex of even length, since the result is dereferenced unchecked.
Bytes answer(std::string_view hex) { return *parse_hex_bytes(hex, hex.size() / 2); }

TEST(ContractReads, WordAnswersUseTheFirstWordOnly) {
  // 32 bytes holding 7, then 8 bytes of ff. Reading from the end of the answer instead of its
  // start would not give 7.
  const auto forty_bytes = answer(word_of(7) + std::string(16, 'f'));
  const auto value = decode_uint256_answer(forty_bytes, "allowance");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 7);

  // A nonzero bit anywhere in the first word means true, even when only the leading byte is set.
  // In the last pair the 1 lies in the second word and must not count.
  const std::pair<std::string, bool> flags[] = {
      {word_of(0), false}, {word_of(1), true}, {word_of(2), true}, {"01" + std::string(62, '0'), true},
      {word_of(0) + word_of(1), false},
  };
  for (const auto& [hex, expected] : flags) {
    const auto flag = decode_bool_answer(answer(hex), "isApprovedForAll");
    ASSERT_TRUE(flag.has_value()) << hex;
    EXPECT_EQ(*flag, expected) << hex;
  }
}

TEST(ContractReads, MarketRecordFromTwoWords) {
  const std::string first = "ff" + std::string(22, '1') + std::string(40, 'b');  // junk before the address
  // The word ends in the bytes 01 02 and the expected result is 2: only the last byte is taken,
  // where the whole word would read 258. The third word passed below is surplus and ignored.
  const std::string second = std::string(60, '0') + "0102";
  const auto info = decode_market_answer(answer(first + second + word_of(9)));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(to_hex(info->record_address), std::string(40, 'b'));
  EXPECT_EQ(info->result, 2);
}

// No data at all gets its own message, apart from the one for a short answer, because it hints
// that the address holds no contract.
TEST(ContractReads, EmptyAndShortAnswersFail) {
  const auto empty = decode_uint256_answer({}, "allowance");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(),
            "contract call to `allowance` returned no data (\"0x\"); the called address might not be a contract");
  const auto empty_market = decode_market_answer({});
  ASSERT_FALSE(empty_market.has_value());
  EXPECT_NE(empty_market.error().find("`markets`"), std::string::npos);

  const auto short_word = decode_bool_answer(answer(std::string(62, '0')), "isApprovedForAll");
  ASSERT_FALSE(short_word.has_value());
  EXPECT_EQ(short_word.error(), "answer of `isApprovedForAll` is too short: 31 bytes, 32 needed");
  // 32 + 8 = 40 bytes: the first word is complete, but a market record needs two.
  const auto short_market = decode_market_answer(answer(word_of(1) + std::string(16, '0')));
  ASSERT_FALSE(short_market.has_value());
  EXPECT_EQ(short_market.error(), "answer of `markets` is too short: 40 bytes, 64 needed");
}

TEST(PollInterval, QuarterSecondForALoopbackNodeSevenSecondsElsewhere) {
  const std::pair<std::string, std::chrono::milliseconds> cases[] = {
      {"http://localhost:8545", std::chrono::milliseconds(250)},
      {"http://127.0.0.1:8545/rpc", std::chrono::milliseconds(250)},
      {"http://[::1]:8545", std::chrono::milliseconds(250)},
      {"localhost:8545", std::chrono::milliseconds(250)},  // no host at all
      {"https://node.example.org", std::chrono::milliseconds(7000)},
      {"http://127.0.0.2:8545", std::chrono::milliseconds(7000)},
  };
  for (const auto& [text, interval] : cases) {
    const auto url = parse_url(text);
    ASSERT_TRUE(url.has_value()) << text;
    EXPECT_EQ(poll_interval_for(*url), interval) << text;
  }
}

}  // namespace
}  // namespace zolva
