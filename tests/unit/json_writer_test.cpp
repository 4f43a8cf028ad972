/*
 * Checks the text made from Json values, indented and compact, against strings written by hand or
 * built separately. The indented writer is tested first, because the later tests of the size count
 * and of the bounded append take to_pretty_json as their yardstick, so a change there shows up in
 * them as well. After these come the compact writer, the string escapes shared by values and keys,
 * and a larger document read back from both forms.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace zolva {
namespace {

// A gtest ASSERT needs a void function, so a parse failure is only recorded here and the caller
// goes on with a null value.
Json parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << (value ? "" : value.error());
  return value ? *value : Json();
}

TEST(JsonPrettyWriter, ObjectWithEmptyArrayIsFourLines) {
  const Json value = {{"b", 1}, {"a", Json::array()}};
  EXPECT_EQ(to_pretty_json(value), "{\n  \"a\": [],\n  \"b\": 1\n}");
}

TEST(JsonPrettyWriter, NestsTwoSpacesPerLevel) {
  const Json value = parsed(R"({"list":[1,{"k":"v","e":{}},[]],"t":true,"n":null})");
  EXPECT_EQ(to_pretty_json(value),
            "{\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"e\": {},\n"
            "      \"k\": \"v\"\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"n\": null,\n"
            "  \"t\": true\n"
            "}");
}

TEST(JsonPrettyWriter, ScalarsAndEmptyContainersStandAlone) {
  EXPECT_EQ(to_pretty_json(Json::object()), "{}");
  EXPECT_EQ(to_pretty_json(Json::array()), "[]");
  EXPECT_EQ(to_pretty_json(Json(2.0)), "2.0");
  EXPECT_EQ(to_pretty_json(Json(0.000001)), "1e-6");
  EXPECT_EQ(to_pretty_json(Json("a")), "\"a\"");
  EXPECT_EQ(to_pretty_json(Json()), "null");
}

TEST(JsonPrettyWriter, ReceivedKeysComeOutInByteOrder) {
  // Upper case sorts before lower case; a prefix sorts before the longer key.
  const Json value = parsed(R"({"z":1,"A":2,"a":3,"ab":4,"é":5})");
  // é begins with byte 0xC3, above z at 0x7A, so it comes last when bytes are compared as
  // unsigned.
  EXPECT_EQ(to_pretty_json(value),
            "{\n  \"A\": 2,\n  \"a\": 3,\n  \"ab\": 4,\n  \"z\": 1,\n  \"é\": 5\n}");
}

TEST(JsonPrettyWriter, ReceivedNumbersAreWrittenFromTheirValue) {
  // The source spelling is gone after parsing: 1e2 is a double and gives 100.0, while 100 stays an
  // integer. An integer could not hold the sign of -0, so it comes out as a double too.
  EXPECT_EQ(to_pretty_json(parsed("[1.50,1e2,-0,-0.0,5e0,100]")),
            "[\n  1.5,\n  100.0,\n  -0.0,\n  -0.0,\n  5.0,\n  100\n]");
}

// The size of a value's indented text where it stands inside `depth` containers: measured by
// writing it inside that many one-element arrays and removing what the wrapping adds.
std::size_t written_size_at(const Json& value, std::size_t depth) {
  Json wrapped = value;
  for (std::size_t i = 0; i < depth; ++i) wrapped = Json::array({std::move(wrapped)});
  std::size_t wrapping = 0;
  // At level L the brackets and two newlines take 4 bytes, the indent before the content 2 * (L +
  // 1) and the one before the closing bracket 2 * L, together 6 + 4 * L. The value 1 at depth 2
  // gives 17 bytes, 6 + 10 of them wrapping, which leaves 1. The extra indent on a value's own
  // later lines stays in its size.
  for (std::size_t level = 0; level < depth; ++level) wrapping += 6 + 4 * level;  // [ \n ... \n ]
  return to_pretty_json(wrapped).size() - wrapping;
}

TEST(JsonPrettySize, MatchesTheWrittenTextAtEveryDepth) {
  const char* texts[] = {
      "null", "true", "-12", "18446744073709551615", "0.1", "1e300", R"("")", R"("a\"b\u0001\n")",
      "[]", "{}", "[1]", R"({"k":"v"})", R"({"list":[1,{"k":"v","e":{}},[]],"t":true,"n":null,"\t":[[[]]]})",
  };
  for (const char* text : texts) {
    const Json value = parsed(text);
    for (const std::size_t depth : {0, 1, 2, 5}) {
      EXPECT_EQ(pretty_json_size(value, depth, 1 << 20), written_size_at(value, depth)) << text << " at " << depth;
    }
  }
}

TEST(JsonPrettySize, StopsCountingPastTheLimit) {
  Json many = Json::array();
  for (int i = 0; i < 100000; ++i) many.push_back(Json::array({i}));
  const std::size_t whole = to_pretty_json(many).size();
  // A result no larger than the limit is exact. Past the limit only some number above it is
  // required, so such a result can be compared with the limit but not used as a size.
  EXPECT_EQ(pretty_json_size(many, 0, whole), whole);
  EXPECT_GT(pretty_json_size(many, 0, whole - 1), whole - 1);
  EXPECT_GT(pretty_json_size(many, 0, 1000), 1000u);
}

// `depth` arrays nested in one another around the number 1, indented by hand.
std::string nested_by_hand(std::size_t depth) {
  std::string text;
  for (std::size_t level = 0; level < depth; ++level) text += "[\n" + std::string(2 * (level + 1), ' ');
  text += "1";
  // Testing before the decrement visits depth - 1 down to 0 without wrapping the unsigned counter.
  for (std::size_t level = depth; level-- > 0;) text += "\n" + std::string(2 * level, ' ') + "]";
  return text;
}

TEST(JsonPrettyWriter, IndentsEveryDepthTwoSpacesALevel) {
  // Depths 63 to 66 put the number behind 126 to 132 spaces, and 256 puts it behind 512, so long
  // indents are checked on both sides of 128 bytes.
  for (const std::size_t depth : {1, 2, 63, 64, 65, 66, 100, 256}) {
    Json value = 1;
    for (std::size_t i = 0; i < depth; ++i) value = Json::array({std::move(value)});
    EXPECT_EQ(to_pretty_json(value), nested_by_hand(depth)) << depth;
  }
}

// --- the bounded form ----------------------------------------------------------------------

// Values of every kind, among them texts far shorter than a loose count of them (plain strings,
// short numbers) and texts with escapes.
std::vector<Json> bounded_corpus() {
  std::vector<Json> values;
  for (const char* text : {
           "null", "true", "false", "-12", "18446744073709551615", "-9223372036854775808", "0.1",
           "1e300", "-2.5e-308", "0.30000000000000004", "5e-324", "-2.2250738585072014e-308",
           // the longest number forms (24 bytes)
           "-1.2345678901234567e-300", "-0.000012345678901234567", "-1234567890123456.7",
           R"("")", R"("a\"b\u0001\n")", "[]", "{}", "[1]",
           R"({"k":"v"})", R"({"list":[1,{"k":"v","e":{}},[]],"t":true,"n":null,"\t":[[[]]]})",
       }) {
    values.push_back(parsed(text));
  }
  Json deep = "deep";
  for (int level = 0; level < 70; ++level) deep = Json::array({std::move(deep), level});
  values.push_back(std::move(deep));
  Json trades = Json::array();
  for (int i = 0; i < 50; ++i) {
    trades.push_back({{"market", "0x" + std::string(64, 'a')}, {"price", 0.0025 * (i + 1)},
                      {"shares", i * 1000}, {"note", "trade \"" + std::to_string(i) + "\"\n\x01"}});
  }
  values.push_back(Json{{"trades", trades}, {"next_cursor", nullptr}});
  values.push_back(Json(std::string(1000, 'a')));
  return values;
}

TEST(JsonPrettyWithin, ExactlyAtTheLimitFitsOneByteLessDoesNot) {
  for (const Json& value : bounded_corpus()) {
    const std::string whole = to_pretty_json(value);
    for (const std::string prefix : {"", "failed; done:\n"}) {
      // The limit covers all of out, prefix included: null after the 14-byte prefix fits at 18 and
      // is refused at 17.
      const std::size_t exact = prefix.size() + whole.size();
      for (const std::size_t limit : {exact, exact + 1, exact + 1000, std::size_t{32} << 20}) {
        std::string out = prefix;
        EXPECT_TRUE(append_pretty_json_within(out, value, limit)) << whole << " within " << limit;
        EXPECT_EQ(out, prefix + whole);
      }
      // The shortest text in the corpus has 2 bytes, so exact - 2 cannot wrap below zero.
      for (const std::size_t limit : {exact - 1, exact - 2, prefix.size(), std::size_t{0}}) {
        std::string out = prefix;
        EXPECT_FALSE(append_pretty_json_within(out, value, limit)) << whole << " within " << limit;
        EXPECT_EQ(out, prefix);
      }
    }
  }
}

TEST(JsonPrettyWithin, LongestNumberFormsAreTwentyFourBytes) {
  EXPECT_EQ(to_pretty_json(parsed("-1.2345678901234567e-300")).size(), 24u);
  // The last digit changes from 7 to 8 because the text is made from the stored double, not from
  // the input.
  EXPECT_EQ(to_pretty_json(parsed("-0.000012345678901234567")), "-0.000012345678901234568");
  EXPECT_EQ(to_pretty_json(parsed("-9223372036854775808")).size(), 20u);
}

TEST(JsonPrettyWithin, TextAlreadyPastTheLimitIsLeftAsItIs) {
  std::string out = "0123456789";
  // The limit is below the present size here, where an unsigned limit - size would wrap to a huge
  // remainder. At 14 the 10 bytes and null fit exactly.
  EXPECT_FALSE(append_pretty_json_within(out, Json(), 9));
  EXPECT_EQ(out, "0123456789");
  EXPECT_TRUE(append_pretty_json_within(out, Json(), 14));
  EXPECT_EQ(out, "0123456789null");
}

TEST(JsonPrettyWithin, RefusesWithoutWritingAnything) {
  // 0.2 MB of JSON nested 255 deep: 100,000 numbers on lines of 513 bytes, 51 MB of text.
  Json value = Json::array();
  for (int i = 0; i < 100000; ++i) value.push_back(0);
  // Starting at 1 counts the array of numbers itself as the first level, so 254 wraps give 255
  // levels and an indent of 510 spaces.
  for (int level = 1; level < 255; ++level) value = Json::array({std::move(value)});
  std::string out;
  const std::size_t capacity = out.capacity();
  EXPECT_FALSE(append_pretty_json_within(out, value, std::size_t{1} << 20));
  EXPECT_EQ(out, "");
  EXPECT_EQ(out.capacity(), capacity);
}

TEST(JsonPrettyWithin, TextCountedExactlyIsWrittenIntoItsSize) {
  // A loose count takes each byte of a string as a six-byte escape; this text fits only by the
  // exact count, and is then written without a second growth.
  const Json value = Json::array({std::string(100000, 'a'), std::string(100000, 'b')});
  const std::string whole = to_pretty_json(value);
  std::string out;
  ASSERT_TRUE(append_pretty_json_within(out, value, whole.size()));
  EXPECT_EQ(out, whole);
  // The text has 200,014 bytes, against more than 1,200,000 by the loose count. Equality also
  // relies on the string library reserving just what is asked, which the standard does not
  // promise.
  EXPECT_EQ(out.capacity(), whole.size());
}

TEST(JsonCompactWriter, NoWhitespaceAndSortedKeys) {
  const Json value = parsed(" { \"b\" : [ 1 , 2 ] , \"a\" : { \"y\" : null , \"x\" : false } } ");
  EXPECT_EQ(to_compact_json(value), R"({"a":{"x":false,"y":null},"b":[1,2]})");
}

TEST(JsonCompactWriter, OrderedJsonKeepsDeclarationOrder) {
  OrderedJson value;
  value["jsonrpc"] = "2.0";
  value["id"] = 1;
  value["result"] = OrderedJson::object();
  value["result"]["z"] = 0.5;
  value["result"]["a"] = OrderedJson::array();
  EXPECT_EQ(to_compact_json(value), R"({"jsonrpc":"2.0","id":1,"result":{"z":0.5,"a":[]}})");
}

TEST(JsonCompactWriter, AppendsToExistingText) {
  std::string out = "data: ";
  // Both calls extend the same string, with no separator between the two values.
  append_compact_json(out, Json{{"k", 1e16}});
  append_compact_json(out, OrderedJson::array({1, "x"}));
  EXPECT_EQ(out, R"(data: {"k":1e+16}[1,"x"])");
}

TEST(JsonCompactWriter, IntegersStayExact) {
  // These start with the outer ends of the unsigned and signed 64-bit ranges. A detour through
  // double, with its 53-bit precision, would change the first one.
  const Json value = {std::numeric_limits<std::uint64_t>::max(),
                      std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, 0u};
  EXPECT_EQ(to_compact_json(value), "[18446744073709551615,-9223372036854775808,-1,0]");
}

// None of these four has a JSON form. Null takes their place, so the array keeps its length and
// the text can still be parsed.
TEST(JsonCompactWriter, ValuesWithoutJsonTextBecomeNull) {
  Json value = Json::array();
  value.push_back(std::numeric_limits<double>::quiet_NaN());
  value.push_back(std::numeric_limits<double>::infinity());
  value.push_back(Json::binary({1, 2, 3}));
  value.push_back(Json(Json::value_t::discarded));
  EXPECT_EQ(to_compact_json(value), "[null,null,null,null]");
  EXPECT_EQ(to_pretty_json(value), "[\n  null,\n  null,\n  null,\n  null\n]");
}

struct EscapeCase {
  std::string text;
  std::string expected;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class JsonStringEscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringEscapeTest, EscapesOnlyWhatJsonRequires) {
  std::string out;
  append_json_string(out, GetParam().text);
  EXPECT_EQ(out, GetParam().expected);
  // Keys take the same escapes.
  EXPECT_EQ(to_compact_json(Json{{GetParam().text, 0}}), "{" + GetParam().expected + ":0}");
}

// The five common controls get two-character escapes, the other bytes below 0x20 a four-digit form
// in lower-case hex. Slash, 0x7F and U+2028 stay unescaped. The row that starts with a zero byte
// passes its length of 5, because a plain char pointer would end there.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonStringEscapeTest,
    testing::Values(
        EscapeCase{"", "\"\""}, EscapeCase{"plain", "\"plain\""},
        EscapeCase{"q\"b\\s", R"("q\"b\\s")"},
        EscapeCase{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        EscapeCase{std::string("\0\x01\x0b\x1b\x1f", 5), R"("\u0000\u0001\u000b\u001b\u001f")"},
        EscapeCase{"a/b", "\"a/b\""}, EscapeCase{"\x7f", "\"\x7f\""},
        EscapeCase{"é€😀\u2028", "\"é€😀\u2028\""},
        // bytes are copied as they are, even when they are not UTF-8
        EscapeCase{"\xff\xfe", "\"\xff\xfe\""}));

TEST(JsonCompactWriter, LargeDocumentRoundTrips) {
  Json items = Json::array();
  for (int i = 0; i < 200; ++i) {
    items.push_back({{"id", i}, {"price", i * 0.0025}, {"name", "item \"" + std::to_string(i) + "\"\n"},
                     {"tags", {"a", "b"}}, {"neg", -i}});
  }
  const Json document = {{"items", items}};
  // Non-negative integers built from int are parsed back as unsigned, which the comparison by
  // value allows. Prices must return as the same double, so the text needs enough digits for that.
  EXPECT_EQ(parsed(to_compact_json(document)), document);
  EXPECT_EQ(parsed(to_pretty_json(document)), document);
}

}  // namespace
}  // namespace zolva
