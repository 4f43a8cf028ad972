#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <string>

#include "json/json.hpp"

namespace zolva {
namespace {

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
  EXPECT_EQ(to_pretty_json(value),
            "{\n  \"A\": 2,\n  \"a\": 3,\n  \"ab\": 4,\n  \"z\": 1,\n  \"é\": 5\n}");
}

TEST(JsonPrettyWriter, ReceivedNumbersAreWrittenFromTheirValue) {
  EXPECT_EQ(to_pretty_json(parsed("[1.50,1e2,-0,-0.0,5e0,100]")),
            "[\n  1.5,\n  100.0,\n  -0.0,\n  -0.0,\n  5.0,\n  100\n]");
}

// The size of a value's indented text where it stands inside `depth` containers: measured by
// writing it inside that many one-element arrays and removing what the wrapping adds.
std::size_t written_size_at(const Json& value, std::size_t depth) {
  Json wrapped = value;
  for (std::size_t i = 0; i < depth; ++i) wrapped = Json::array({std::move(wrapped)});
  std::size_t wrapping = 0;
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
  EXPECT_EQ(pretty_json_size(many, 0, whole), whole);
  EXPECT_GT(pretty_json_size(many, 0, whole - 1), whole - 1);
  EXPECT_GT(pretty_json_size(many, 0, 1000), 1000u);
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
  append_compact_json(out, Json{{"k", 1e16}});
  append_compact_json(out, OrderedJson::array({1, "x"}));
  EXPECT_EQ(out, R"(data: {"k":1e+16}[1,"x"])");
}

TEST(JsonCompactWriter, IntegersStayExact) {
  const Json value = {std::numeric_limits<std::uint64_t>::max(),
                      std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, 0u};
  EXPECT_EQ(to_compact_json(value), "[18446744073709551615,-9223372036854775808,-1,0]");
}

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
  EXPECT_EQ(parsed(to_compact_json(document)), document);
  EXPECT_EQ(parsed(to_pretty_json(document)), document);
}

}  // namespace
}  // namespace zolva
