/*
 * Checks the conversion of order book levels and the answer built from them. Sizes arrive as
 * strings in millionths of a token and leave as numbers of tokens, while prices are copied
 * untouched. The first tests go through tokens_of_size to try many spellings of one size; the
 * later ones convert whole lists and then merge book and prices into one answer.
 */
#include "tools/order_book_tool.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "json/json.hpp"

namespace zolva::tools {
namespace {

Json parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : Json();
}

// Sends one level with the given size through the conversion and returns its tokens. The checks on
// the way make sure that a bad size neither drops the level nor touches its price.
Json tokens_of_size(const Json& size) {
  Json level = Json::object();
  level["price"] = "0.5";
  level["size"] = size;
  const Json converted = convert_book_levels(Json::array_t{level});
  EXPECT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0]["price"], "0.5");
  return converted[0]["tokens"];
}

TEST(ConvertBookLevels, SizeStringsInMillionthsBecomeTokens) {
  struct Case {
    std::string size;
    double tokens;
  };
  // The comparison below is exact. 1e6 is exact as a double and 1e-6 is not, so dividing 123456789
  // by 1e6 rounds once, to the double nearest 123.456789, which multiplying by 1e-6 would not
  // guarantee. 1e-400 underflows to 0.0 and is still a readable number.
  const Case cases[] = {
      {"1500000", 1.5},     {"1", 1e-6},          {"0", 0.0},        {"+2000000", 2.0},
      {"-1000000", -1.0},   {"2.5e6", 2.5},       {"1.", 1e-6},      {".5", 5e-7},
      {"1E6", 1.0},         {"1e-400", 0.0},      {"007", 7e-6},     {"123456789", 123.456789},
      {"1e+6", 1.0},
  };
  for (const auto& c : cases) {
    const Json tokens = tokens_of_size(c.size);
    ASSERT_TRUE(tokens.is_number_float()) << c.size << " -> " << tokens;
    EXPECT_EQ(tokens.get<double>(), c.tokens) << c.size;
  }
}

TEST(ConvertBookLevels, UnreadableSizesCountZero) {
  // Anything that is not wholly a decimal number, and any size that is not a JSON string.
  const Json sizes[] = {
      "abc", "", " 1", "1 ", "0x10", "1e", "e5", ".", "+", "1,5", "1_000", "nan(1)", "infinit",
      "--1", "1.2.3", "\u0661", 1500000, 1.5, true, nullptr, Json::array(), Json::object(),
  };
  for (const auto& size : sizes) {
    const Json tokens = tokens_of_size(size);
    ASSERT_TRUE(tokens.is_number_float()) << size << " -> " << tokens;
    EXPECT_EQ(tokens.get<double>(), 0.0) << size;
    // -0.0 equals 0.0, so only the sign bit shows that the zero is positive.
    EXPECT_FALSE(std::signbit(tokens.get<double>())) << size;
  }
}

TEST(ConvertBookLevels, NonFiniteTokensAreNull) {
  // The words are read in any case and with an optional sign. Too large a number ends as null like
  // them, unlike 1e-400, which becomes 0.0.
  for (const char* size : {"inf", "INF", "-inf", "Infinity", "+infinity", "nan", "NaN", "-NAN",
                           "1e400", "-1e999"}) {
    EXPECT_TRUE(tokens_of_size(size).is_null()) << size;
  }
}

TEST(ConvertBookLevels, KeepsOrderCopiesPriceAndDropsOtherMembers) {
  const Json levels = parsed(R"([
    {"price": "0.5", "size": "1500000", "orders": 3},
    {"price": 0.25, "size": "abc"},
    {"size": "2000000"},
    {"price": null, "size": "1000000"},
    {"price": {"raw": "0.1"}},
    "0.4",
    7,
    null,
    ["0.3", "1000000"]
  ])");
  // Each of the nine entries gives one level at the same place, even those that are no objects. A
  // missing price becomes null, a missing size 0.0, and a price that is itself an object is copied
  // whole.
  const Json expected = parsed(R"([
    {"price": "0.5", "tokens": 1.5},
    {"price": 0.25, "tokens": 0.0},
    {"price": null, "tokens": 2.0},
    {"price": null, "tokens": 1.0},
    {"price": {"raw": "0.1"}, "tokens": 0.0},
    {"price": null, "tokens": 0.0},
    {"price": null, "tokens": 0.0},
    {"price": null, "tokens": 0.0},
    {"price": null, "tokens": 0.0}
  ])");
  EXPECT_EQ(convert_book_levels(levels.get_ref<const Json::array_t&>()), expected);
  // No levels give an empty array, not null, which keeps an empty side apart from a missing one in
  // the answer.
  EXPECT_EQ(convert_book_levels(Json::array_t{}), Json::array());
}

TEST(ConvertBookLevels, RendersTokensInTheAnswerNumberForm) {
  const Json levels = parsed(R"([{"price": "0.5", "size": "1"}, {"price": "0.6", "size": "inf"}])");
  EXPECT_EQ(to_pretty_json(convert_book_levels(levels.get_ref<const Json::array_t&>())),
            "[\n"
            "  {\n"
            "    \"price\": \"0.5\",\n"
            "    \"tokens\": 1e-6\n"
            "  },\n"
            "  {\n"
            "    \"price\": \"0.6\",\n"
            "    \"tokens\": null\n"
            "  }\n"
            "]");
}

TEST(OrderBookAnswer, MergesBookAndPrices) {
  const Json book = parsed(R"({"bids": [{"price": "0.45", "size": "3000000"}],
                               "asks": [{"price": "0.55", "size": "500000"}], "market": "x"})");
  const Json prices = parsed(R"({"best_bid": "0.45", "best_ask": 0.55, "mid": "0.5", "spread": 1})");
  // market and spread are left out, and best_ask stays a number while best_bid stays a string. The
  // sizes 3000000 and 500000 become 3.0 and 0.5.
  EXPECT_EQ(to_pretty_json(order_book_answer(Outcome::down, book, prices)),
            "{\n"
            "  \"asks\": [\n"
            "    {\n"
            "      \"price\": \"0.55\",\n"
            "      \"tokens\": 0.5\n"
            "    }\n"
            "  ],\n"
            "  \"best_ask\": 0.55,\n"
            "  \"best_bid\": \"0.45\",\n"
            "  \"bids\": [\n"
            "    {\n"
            "      \"price\": \"0.45\",\n"
            "      \"tokens\": 3.0\n"
            "    }\n"
            "  ],\n"
            "  \"mid\": \"0.5\",\n"
            "  \"outcome\": \"down\"\n"
            "}");
}

TEST(OrderBookAnswer, UnexpectedShapesGiveNull) {
  struct Case {
    const char* book;
    const char* prices;
    const char* expected;
  };
  // All six members are present in each answer. A side that is missing or no array gives null
  // while an empty array stays, and prices that are no object leave all three price members null.
  const Case cases[] = {
      {R"({"bids": []})", R"({"best_bid": null, "best_ask": "0.6"})",
       R"({"asks": null, "best_ask": "0.6", "best_bid": null, "bids": [], "mid": null, "outcome": "up"})"},
      {R"({"bids": {"price": "0.5"}, "asks": "none"})", R"(["0.4", "0.6", "0.5"])",
       R"({"asks": null, "best_ask": null, "best_bid": null, "bids": null, "mid": null, "outcome": "up"})"},
      {R"([[{"price": "0.5", "size": "1"}]])", "null",
       R"({"asks": null, "best_ask": null, "best_bid": null, "bids": null, "mid": null, "outcome": "up"})"},
      {R"("book")", R"({"mid": 0.5})",
       R"({"asks": null, "best_ask": null, "best_bid": null, "bids": null, "mid": 0.5, "outcome": "up"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order_book_answer(Outcome::up, parsed(c.book), parsed(c.prices)), parsed(c.expected))
        << c.book << " / " << c.prices;
  }
}

}  // namespace
}  // namespace zolva::tools
