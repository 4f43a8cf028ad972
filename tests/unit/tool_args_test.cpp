/*
 * Pins down how tool arguments become typed values and which text a refused one produces, then how
 * large an answer may grow. Most tests walk a table of inputs with the exact value or message
 * expected, so a changed wording fails here just as changed behaviour does. The parsers return
 * either a value or an error text, and the tests assert which one is there before reading it. The
 * wallet tests share two server builders, because the refusal depends on how the server is
 * configured.
 */
#include "tools/tool_args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "clob/outcome.hpp"
#include "mcp/mcp_server.hpp"

namespace zolva::tools {
namespace {

constexpr const char* test_key = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// The address that belongs to test_key, in mixed-case checksum form. It is the expected result
// whenever the argument leaves the choice of wallet to the server.
constexpr const char* test_key_address = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
// Both refusals are spelled out here instead of being taken from the code under test, so that an
// edit to either text shows up as a failure.
constexpr const char* local_no_wallet =
    "no wallet configured: set ZOLVA_PRIVATE_KEY in the MCP server settings";
constexpr const char* hosted_no_wallet =
    "this hosted server has no wallet: pass a wallet address, or install the local server "
    "(npx -y @zolva/mcp) to use your own wallet";

// Builds a server whose signer comes from test_key. The checks are EXPECT because the ASSERT
// macros return without a value and cannot be used in a function that returns one.
McpServer local_server_with_wallet() {
  McpServer server;
  auto key = WalletKey::from_hex(test_key);
  EXPECT_TRUE(key.has_value());
  server.config.signer = Signer::from_key(std::move(*key));
  EXPECT_TRUE(server.config.signer.has_value());
  return server;
}

// Setting http_addr is enough to get the hosted wording of the wallet refusal; no signer is set
// here.
McpServer hosted_server() {
  McpServer server;
  server.config.http_addr = "127.0.0.1:8080";
  return server;
}

TEST(ParseOutcome, AcceptsTheFourWordsTrimmedInAnyCase) {
  struct Case {
    std::optional<std::string> text;
    Outcome expected;
  };
  // An absent outcome means up, whereas an empty string is refused in the next test. The last row
  // shows that trimming covers Unicode spaces, not just ASCII ones.
  const Case cases[] = {
      {std::nullopt, Outcome::up}, {"up", Outcome::up},       {"YES", Outcome::up},
      {"\tUp\n", Outcome::up},     {" Down ", Outcome::down}, {"NO", Outcome::down},
      {"no", Outcome::down},       {"\u00a0down\u3000", Outcome::down},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_outcome(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text.value_or("<absent>");
    EXPECT_EQ(*parsed, c.expected) << c.text.value_or("<absent>");
  }
}

TEST(ParseOutcome, RefusalShowsTheTrimmedLowerCasedText) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The message carries the text after trimming and lower-casing, so " MAYBE " appears as maybe. A
  // blank argument leaves nothing between the space and the colon.
  const Case cases[] = {
      {"Up!", "unknown outcome up!: use up or down"},
      {" MAYBE ", "unknown outcome maybe: use up or down"},
      {"", "unknown outcome : use up or down"},
      {"   ", "unknown outcome : use up or down"},
      {"upp", "unknown outcome upp: use up or down"},
      {"u p", "unknown outcome u p: use up or down"},
      // Only ASCII letters are lower-cased.
      {"\u00c9", "unknown outcome \u00c9: use up or down"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_outcome(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.message);
  }
}

TEST(ParseMarketId, AcceptsAnyPrefixAndCaseAndWritesLowerCase) {
  // These are 64 hex digits in mixed case. Each spelling below must lead to the same id, which is
  // written back with a lower-case 0x prefix.
  const std::string digits = "ABababababababababababababababab0123456789ABCDEF0123456789abcdef";
  const std::string expected = "0xabababababababababababababababab0123456789abcdef0123456789abcdef";
  for (const std::string& text :
       {digits, "0x" + digits, "0X" + digits, " 0x" + digits + "\t", "\n" + digits + " "}) {
    const auto id = parse_market_id(text);
    ASSERT_TRUE(id.has_value()) << text;
    EXPECT_EQ(to_0x_hex(*id), expected);
  }
}

TEST(ParseMarketId, RefusalRepeatsTheArgumentAsReceived) {
  const std::string digits63(63, 'a');
  // The rows sit right at the edge of the format: 63 digits are one too few, "aa" makes 65, and
  // "g" brings the count to 64 with a character that is not hex. A space after the prefix is not
  // skipped, since only the ends are trimmed.
  const std::string cases[] = {
      " 0x12 ", "0x" + digits63, "0x" + digits63 + "aa", "", "0x", "0x" + digits63 + "g",
      "x0" + digits63 + "a", "0x 0" + digits63,
  };
  for (const auto& text : cases) {
    const auto id = parse_market_id(text);
    ASSERT_FALSE(id.has_value()) << text;
    // Unlike an outcome, the argument is shown untrimmed: " 0x12 " keeps its spaces, which gives
    // two of them before "is".
    EXPECT_EQ(id.error(), text + " is not a market address (0x + 64 hex characters)");
  }
}

TEST(ResolveWalletAddress, ConfiguredWalletForAbsentBlankOrMe) {
  const McpServer server = local_server_with_wallet();
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("   "), std::optional<std::string>("me"),
        std::optional<std::string>(" me "), std::optional<std::string>("\tme\n")}) {
    const auto address = resolve_wallet_address(server, text);
    ASSERT_TRUE(address.has_value()) << text.value_or("<absent>");
    EXPECT_EQ(*address, test_key_address);
  }
}

TEST(ResolveWalletAddress, AddressArgumentComesBackInChecksumForm) {
  const McpServer server = local_server_with_wallet();
  const std::string expected = "0x52908400098527886E0F7030069857D2E4169EE7";
  // The letter case of the input is not checked against the checksum. The last row mixes cases
  // differently from `expected` and is still accepted, as is the third without its 0x.
  for (const std::string text :
       {"0x52908400098527886e0f7030069857d2e4169ee7", "0X52908400098527886E0F7030069857D2E4169EE7",
        " 52908400098527886e0f7030069857d2e4169ee7 ", "0x52908400098527886e0F7030069857D2E4169ee7"}) {
    const auto address = resolve_wallet_address(server, text);
    ASSERT_TRUE(address.has_value()) << text;
    EXPECT_EQ(*address, expected);
  }
}

TEST(ResolveWalletAddress, MalformedAddressShowsTheTrimmedText) {
  const McpServer server = local_server_with_wallet();
  struct Case {
    std::string text;
    std::string message;
  };
  // The word `me` counts only in lower case, so "Me" is read as an address and refused. The fourth
  // row has 39 digits, one too few, and a name such as vitalik.eth is not resolved.
  const Case cases[] = {
      {"Me", "Me is not a wallet address"},
      {" ME ", "ME is not a wallet address"},
      {" 0x1234 ", "0x1234 is not a wallet address"},
      {"0x52908400098527886e0f7030069857d2e4169ee", "0x52908400098527886e0f7030069857d2e4169ee is not a wallet address"},
      {"vitalik.eth", "vitalik.eth is not a wallet address"},
  };
  for (const auto& c : cases) {
    const auto address = resolve_wallet_address(server, c.text);
    ASSERT_FALSE(address.has_value()) << c.text;
    EXPECT_EQ(address.error(), c.message);
  }
}

TEST(ResolveWalletAddress, WithoutWalletTheModeDecidesTheMessage) {
  // A default-built server has no wallet and gets the local wording.
  McpServer local;
  const McpServer hosted = hosted_server();
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>(" "),
        std::optional<std::string>("me")}) {
    const auto from_local = resolve_wallet_address(local, text);
    ASSERT_FALSE(from_local.has_value());
    EXPECT_EQ(from_local.error(), local_no_wallet);
    const auto from_hosted = resolve_wallet_address(hosted, text);
    ASSERT_FALSE(from_hosted.has_value());
    EXPECT_EQ(from_hosted.error(), hosted_no_wallet);
  }
  // A well-formed address needs no wallet.
  const auto address = resolve_wallet_address(hosted, "0x52908400098527886e0f7030069857d2e4169ee7");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(*address, "0x52908400098527886E0F7030069857D2E4169EE7");
}

TEST(FixedRefusals, Texts) {
  EXPECT_EQ(no_wallet_message(McpServer{}), local_no_wallet);
  EXPECT_EQ(no_wallet_message(hosted_server()), hosted_no_wallet);
  EXPECT_EQ(read_only_message(), "the server runs in read-only mode (ZOLVA_READ_ONLY)");
}

TEST(PriceToTicks, GridPricesGiveTheirTicks) {
  struct Case {
    double price;
    std::uint64_t ticks;
  };
  // Ticks are the price divided by 0.0025, so 0.5 gives 200 and 0.9975 gives 399. The last two
  // rows are off the grid by less than 1e-9 and still snap to their tick, which leaves room for
  // the rounding of binary fractions such as 0.1.
  const Case cases[] = {
      {0.0025, 1}, {0.5, 200}, {0.9975, 399}, {0.1, 40}, {0.3, 120}, {0.5 + 5e-10, 200},
      {0.0025 - 9e-10, 1},
  };
  for (const auto& c : cases) {
    const auto ticks = price_to_ticks(c.price);
    ASSERT_TRUE(ticks.has_value()) << c.price;
    EXPECT_EQ(*ticks, c.ticks) << c.price;
  }
}

TEST(PriceToTicks, OffGridOrOutOfRangeIsRefusedWithThePlainPrice) {
  struct Case {
    double price;
    std::string shown;
  };
  // Both 1.0 and 0.0 lie on the grid, as ticks 400 and 0, but outside the range 1 to 399. Half a
  // tick, 0.00125, is not rounded up, and 2e-9 off the grid is already too far. The price is shown
  // without an exponent, so 1e-7 reads 0.0000001.
  const Case cases[] = {
      {1.0, "1"},
      {0.0, "0"},
      {0.00125, "0.00125"},
      {0.5001, "0.5001"},
      {0.5 + 2e-9, "0.500000002"},
      {-0.0025, "-0.0025"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    const auto ticks = price_to_ticks(c.price);
    ASSERT_FALSE(ticks.has_value()) << c.price;
    EXPECT_EQ(ticks.error(),
              "price " + c.shown + " must be between 0.0025 and 0.9975 in steps of 0.0025");
  }
}

TEST(ClampLimit, DefaultFloorAndCeiling) {
  struct Case {
    std::optional<std::uint32_t> limit;
    std::uint32_t fallback;
    std::uint32_t maximum;
    std::uint32_t expected;
  };
  // The fallback stands in for an absent limit only. An explicit 0 is raised to 1 instead of
  // becoming 20, and anything above the maximum is cut to it, up to the largest 32-bit value.
  const Case cases[] = {
      {std::nullopt, 20, 100, 20}, {0, 20, 100, 1},    {1, 20, 100, 1},
      {100, 20, 100, 100},         {101, 20, 100, 100}, {4294967295u, 20, 100, 100},
      {50, 10, 50, 50},            {51, 10, 50, 50},    {std::nullopt, 10, 50, 10},
  };
  for (const auto& c : cases) {
    // In the failure text 9999 marks an absent limit.
    EXPECT_EQ(clamp_limit(c.limit, c.fallback, c.maximum), c.expected)
        << c.limit.value_or(9999) << " " << c.fallback << " " << c.maximum;
  }
}

TEST(OutcomeIds, KeccakOfMarketIdAndOutcomeByte) {
  const auto market =
      parse_market_id("0xabababababababababababababababab0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(market.has_value());
  // The ids are fixed literals, so a change in what is hashed fails even if up and down still
  // differ from each other.
  EXPECT_EQ(outcome_id_text(*market, Outcome::up),
            "0x91e376654c9db9a1538e23b4f92cf8606b47ddc2745f3beb15efadd822ee78d6");
  EXPECT_EQ(outcome_id_text(*market, Outcome::down),
            "0xd6f9a66bcb6994d59cc6eb2e8651c506bb52ab169e13cc84ca0f26ee9b6b55e2");
  // Ties the two functions together: the text is the raw id in 0x hex.
  EXPECT_EQ(to_0x_hex(outcome_id(*market, Outcome::down)),
            outcome_id_text(*market, Outcome::down));
  EXPECT_EQ(outcome_name(Outcome::up), "up");
  EXPECT_EQ(outcome_name(Outcome::down), "down");
}

// --- the answer bound ------------------------------------------------------------------------

const std::string too_large = "the answer is larger than 32 MiB";

TEST(AnswerJson, IsTheIndentedJsonOfTheValue) {
  const Json value = {{"b", 1}, {"a", Json::array()}, {"c", 0.5}};
  const Result<std::string> text = answer_json(value);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, to_pretty_json(value));
  EXPECT_EQ(answer_too_large_message(), too_large);
  // 32 * 1024 * 1024 = 33554432.
  EXPECT_EQ(max_answer_size, std::size_t{33554432});
}

TEST(AnswerJson, ThirtyTwoMiBIsTheLastSizeAnswered) {
  // A string of n bytes is written as n + 2 (its quotation marks).
  const Json exact(std::string(max_answer_size - 2, 'a'));
  const Result<std::string> text = answer_json(exact);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(text->size(), max_answer_size);
  // Capacity is checked as well as size, because a string that grows by doubling could reserve far
  // more memory than the bound while its size still fits.
  EXPECT_LE(text->capacity(), max_answer_size);

  // One more character makes the written text max_answer_size + 1 bytes, the smallest size that is
  // refused.
  const Json over(std::string(max_answer_size - 1, 'a'));
  EXPECT_EQ(answer_json(over), fail(too_large));
  // Escapes count as written: 16 MiB of line breaks take 32 MiB and two bytes.
  EXPECT_EQ(answer_json(Json(std::string(max_answer_size / 2, '\n'))), fail(too_large));
}

TEST(AnswerJson, DeepIndentationOfASmallDocumentIsRefused) {
  // The shape of a data-API body of under 1 MiB nested 255 deep: its indented text would be
  // 245 MiB.
  Json value = Json::array();
  for (int i = 0; i < 499000; ++i) value.push_back(0);
  // The innermost array is level 1 and 254 wrappings bring it to 255. With two spaces per level,
  // each zero takes 510 spaces, its digit, a comma and a line break, so 499000 of them need about
  // 256 million bytes.
  for (int level = 1; level < 255; ++level) value = Json::array({std::move(value)});
  EXPECT_EQ(answer_json(value), fail(too_large));
}

TEST(FailureAfter, ShowsWhatWasDoneIndentedOrThatItIsTooLarge) {
  // An empty array means that nothing was done, so the label is dropped and the bare failure
  // remains.
  EXPECT_EQ(failure_after("stopped", "the batches before it were answered", Json::array()), "stopped");
  EXPECT_EQ(failure_after("stopped", "the batches before it were answered", Json::array({1})),
            "stopped; the batches before it were answered:\n[\n  1\n]");
  // The whole text counts: here the indented part alone would fit.
  const std::string prefix = "stopped; done:\n";
  // The prefix takes 15 bytes and the quotation marks 2, so the string fills the rest exactly.
  const Json fits(std::string(max_answer_size - prefix.size() - 2, 'x'));
  EXPECT_EQ(failure_after("stopped", "done", fits).size(), max_answer_size);
  const Json over(std::string(max_answer_size - prefix.size() - 1, 'x'));
  // Past the bound only the report of what was done is replaced; the failure itself and the label
  // stay.
  EXPECT_EQ(failure_after("stopped", "done", over), "stopped; done: " + too_large);
}

}  // namespace
}  // namespace zolva::tools
