/*
 * Feeds JSON texts to parse_json and parse_ordered_json and checks the resulting values or the
 * exact error strings. Many accepted texts are written back with to_compact_json, so one string
 * comparison covers structure, number kinds and key order together. A refusal arrives as an error
 * string inside the result, which is why has_value is checked before the value or the error is
 * read. Later tests push the limits on nesting depth and on the number of values, and check that
 * the refusal points at the byte that crosses them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "json/json.hpp"

namespace zolva {
namespace {

using nlohmann::detail::value_t;

struct NumberKindCase {
  const char* text;
  value_t kind;
  const char* written;  // the number as the writers give it back
};

void PrintTo(const NumberKindCase& c, std::ostream* os) { *os << c.text; }

class JsonParseNumberKindTest : public testing::TestWithParam<NumberKindCase> {};

// The ASSERT lines end the test before a failed result is dereferenced. The ordered parser must
// choose the same kind, but only the sorted result is written back.
TEST_P(JsonParseNumberKindTest, SortsNumbersIntoThreeKinds) {
  const auto value = parse_json(GetParam().text);
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(value->type(), GetParam().kind);
  EXPECT_EQ(to_compact_json(*value), GetParam().written);
  const auto ordered = parse_ordered_json(GetParam().text);
  ASSERT_TRUE(ordered.has_value()) << ordered.error();
  EXPECT_EQ(ordered->type(), GetParam().kind);
}

// Kinds change exactly at the 64-bit limits: 18446744073709551615 is 2^64-1 and stays unsigned,
// and one more no longer fits and becomes a double. A fraction or exponent makes a double even
// when the value is whole, so "1e2" comes back as "100.0". Underflow is not an error: "1e-400"
// reads as 0.0. The quoted "-0" in the array case shows that string contents are left alone.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonParseNumberKindTest,
    testing::Values(
        NumberKindCase{"0", value_t::number_unsigned, "0"},
        NumberKindCase{"18446744073709551615", value_t::number_unsigned, "18446744073709551615"},
        NumberKindCase{"18446744073709551616", value_t::number_float, "1.8446744073709552e+19"},
        NumberKindCase{"-1", value_t::number_integer, "-1"},
        NumberKindCase{"-9223372036854775808", value_t::number_integer, "-9223372036854775808"},
        NumberKindCase{"-9223372036854775809", value_t::number_float, "-9.223372036854776e+18"},
        // an integer written with a minus sign and the value zero is outside -2^63..-1
        NumberKindCase{"-0", value_t::number_float, "-0.0"},
        NumberKindCase{"[\"-0\",-0]", value_t::array, "[\"-0\",-0.0]"},
        NumberKindCase{"5.0", value_t::number_float, "5.0"},
        NumberKindCase{"5e0", value_t::number_float, "5.0"},
        NumberKindCase{"1.50", value_t::number_float, "1.5"},
        NumberKindCase{"1e2", value_t::number_float, "100.0"},
        NumberKindCase{"-0.5", value_t::number_float, "-0.5"},
        NumberKindCase{"1e-400", value_t::number_float, "0.0"}));

// Negative zero has to be recognised at any depth, not just as the whole text, while -10 beside it
// stays an integer and a plain 0 stays "0".
TEST(JsonParse, NegativeZeroInsideObjectsBecomesFloat) {
  const auto value = parse_json(R"({"a":{"b":[-0,-0.25,-10]}})");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(to_compact_json(*value), R"({"a":{"b":[-0.0,-0.25,-10]}})");
  const auto ordered = parse_ordered_json(R"({"z":-0,"a":0})");
  ASSERT_TRUE(ordered.has_value()) << ordered.error();
  EXPECT_EQ(to_compact_json(*ordered), R"({"z":-0.0,"a":0})");
}

// The sorted result lists "a" before "limit" whatever the text order. nlohmann's ordered object
// stores its members as a sequence, so the size check shows that the earlier "limit" was replaced
// and not kept next to the new one.
TEST(JsonParse, LastDuplicateKeyWins) {
  const auto value = parse_json(R"({"limit":"x","a":1,"limit":5})");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(to_compact_json(*value), R"({"a":1,"limit":5})");
  const auto ordered = parse_ordered_json(R"({"limit":"x","a":1,"limit":5})");
  ASSERT_TRUE(ordered.has_value()) << ordered.error();
  EXPECT_EQ((*ordered)["limit"], 5);
  EXPECT_EQ(ordered->size(), 2u);
}

// A sorted object would give "A", "a", "z" here, by byte value, so this text tells the two object
// types apart.
TEST(JsonParse, OrderedJsonKeepsTextOrder) {
  const auto value = parse_ordered_json(R"({"z":1,"A":2,"a":3})");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(to_compact_json(*value), R"({"z":1,"A":2,"a":3})");
}

TEST(JsonParse, AcceptsSurroundingWhitespaceAndUnicode) {
  const auto value = parse_json(" \t\r\n{\"k\":\"\\u00e9\\ud83d\\ude00 é\"}\n ");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ((*value)["k"], "é😀 é");
}

// Both fields are std::string because some texts contain zero bytes, which would cut a C string
// short.
struct ErrorCase {
  std::string text;
  std::string expected;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class JsonParseErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(JsonParseErrorTest, NamesProblemLineAndColumn) {
  const auto value = parse_json(GetParam().text);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error(), GetParam().expected);
  const auto ordered = parse_ordered_json(GetParam().text);
  ASSERT_FALSE(ordered.has_value());
  EXPECT_EQ(ordered.error(), GetParam().expected);
}

// The column is that of the offending byte, or one past the last byte when input runs out: "[1,"
// has three bytes and reports column 4. A truncated UTF-8 sequence is reported at the byte that
// fails to continue it, so after \xe2\x82 the closing quote in column 4 is named. An unpaired
// surrogate is reported at the backslash that starts its escape. In the nesting case the object is
// level 1 and its prefix takes 5 bytes, so the 256th bracket opens level 257 at column 5 + 256 =
// 261.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonParseErrorTest,
    testing::Values(
        ErrorCase{"{\"a\":1,\n  \"b\": x}", "parse error at line 2, column 8: expected value"},
        ErrorCase{"[1,", "parse error at line 1, column 4: unexpected end of input"},
        ErrorCase{"{} {}", "parse error at line 1, column 4: unexpected text after the value"},
        ErrorCase{"\"\xff\"",
                  "parse error at line 1, column 2: invalid string: ill-formed UTF-8 byte"},
        // structure
        ErrorCase{"", "parse error at line 1, column 1: unexpected end of input"},
        ErrorCase{" \n ", "parse error at line 2, column 2: unexpected end of input"},
        ErrorCase{"[1 2]", "parse error at line 1, column 4: expected ',' or ']'"},
        ErrorCase{"[1,]", "parse error at line 1, column 4: expected value"},
        ErrorCase{"{\"a\" 1}", "parse error at line 1, column 6: expected ':'"},
        ErrorCase{"{\"a\":1 \"b\":2}", "parse error at line 1, column 8: expected ',' or '}'"},
        ErrorCase{"{\"a\":1,}", "parse error at line 1, column 8: expected string key"},
        ErrorCase{"{1:2}", "parse error at line 1, column 2: expected string key or '}'"},
        ErrorCase{"{\"a\":}", "parse error at line 1, column 6: expected value"},
        ErrorCase{"[}", "parse error at line 1, column 2: expected value"},
        ErrorCase{"1 2", "parse error at line 1, column 3: unexpected text after the value"},
        ErrorCase{std::string("[1]\0", 4),
                  "parse error at line 1, column 4: unexpected text after the value"},
        // lines break at \n only; columns count bytes, a byte-order mark included
        ErrorCase{"\r\n\r\n  x", "parse error at line 3, column 3: expected value"},
        ErrorCase{"\xEF\xBB\xBF[1,]", "parse error at line 1, column 7: expected value"},
        ErrorCase{"[\"\xc3\xa9\xc3\xa9\", x]", "parse error at line 1, column 10: expected value"},
        // literals and numbers
        ErrorCase{"tru", "parse error at line 1, column 4: unexpected end of input"},
        ErrorCase{"[trUe]", "parse error at line 1, column 4: invalid literal"},
        ErrorCase{"01",
                  "parse error at line 1, column 2: invalid number: leading zeros are not allowed"},
        ErrorCase{"[1.]", "parse error at line 1, column 4: invalid number: expected a digit"},
        ErrorCase{"-", "parse error at line 1, column 2: invalid number: expected a digit"},
        ErrorCase{"1e+x", "parse error at line 1, column 4: invalid number: expected a digit"},
        ErrorCase{"+1", "parse error at line 1, column 1: expected value"},
        // strings
        ErrorCase{
            "\"a\nb\"",
            "parse error at line 1, column 3: invalid string: control character U+000A must be "
            "escaped"},
        ErrorCase{
            std::string("\"\0\"", 3),
            "parse error at line 1, column 2: invalid string: control character U+0000 must be "
            "escaped"},
        ErrorCase{"\"abc",
                  "parse error at line 1, column 5: invalid string: missing closing quote"},
        ErrorCase{"\"\\", "parse error at line 1, column 3: invalid string: missing closing quote"},
        ErrorCase{"\"\\q\"",
                  "parse error at line 1, column 3: invalid string: unknown escape sequence"},
        ErrorCase{
            "\"\\u12x4\"",
            "parse error at line 1, column 6: invalid string: \\u must be followed by four hex "
            "digits"},
        ErrorCase{"[\"\\ud800\"]",
                  "parse error at line 1, column 3: invalid string: unpaired surrogate U+D800"},
        ErrorCase{"\"x\\uDC00\"",
                  "parse error at line 1, column 3: invalid string: unpaired surrogate U+DC00"},
        ErrorCase{"\"\\ud800\\u0041\"",
                  "parse error at line 1, column 2: invalid string: unpaired surrogate U+D800"},
        ErrorCase{"\"\xe2\x82\"",
                  "parse error at line 1, column 4: invalid string: ill-formed UTF-8 byte"},
        ErrorCase{"\"\xed\xa0\x80\"",
                  "parse error at line 1, column 3: invalid string: ill-formed UTF-8 byte"},
        ErrorCase{"\"\xc0\xaf\"",
                  "parse error at line 1, column 2: invalid string: ill-formed UTF-8 byte"},
        ErrorCase{"\"\xf4\x90\x80\x80\"",
                  "parse error at line 1, column 3: invalid string: ill-formed UTF-8 byte"},
        // nesting: the bracket that opens level 257
        ErrorCase{"{\"a\":" + std::string(256, '['),
                  "parse error at line 1, column 261: nesting deeper than 256 levels"},
        // no position for a number out of range
        ErrorCase{"-1e400", "number overflow parsing '-1e400'"}));

// Only the shape of the message is checked here, for texts such as an HTML page or a trailing
// comment.
TEST(JsonParse, EmptyAndNonJsonTextsFail) {
  for (const char* text : {"", "   ", "<html></html>", "{\"a\":1,}", "[1] // x", "nul"}) {
    const auto value = parse_json(text);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_TRUE(value.error().starts_with("parse error at line ")) << value.error();
    EXPECT_NE(value.error().find(", column "), std::string::npos) << value.error();
  }
}

TEST(JsonParse, NumberOverflowFails) {
  const auto value = parse_json("[1e400]");
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error(), "number overflow parsing '1e400'");
}

// Builds balanced empty arrays: depth 3 gives "[[[]]]".
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonParseDepth, AcceptsTheDeepestAllowedNesting) {
  const auto value = parse_json(nested_arrays(max_json_depth));
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(to_compact_json(*value), nested_arrays(max_json_depth));
}

TEST(JsonParseDepth, RefusesOneLevelMore) {
  const auto value = parse_json(nested_arrays(max_json_depth + 1));
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error(), "parse error at line 1, column 257: nesting deeper than 256 levels");
}

TEST(JsonParseDepth, RefusesHugeNestingWithoutReadingIt) {
  std::string text = "{\"a\":\n";
  for (int i = 0; i < 1'000'000; ++i) text += "[{\"k\":";
  const auto value = parse_ordered_json(text);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error(), "parse error at line 2, column 764: nesting deeper than 256 levels");
}

// The escaped quote between the two runs must not end the string, or the second thousand brackets
// would be counted as nesting.
TEST(JsonParseDepth, BracketsInsideStringsDoNotCount) {
  const std::string brackets(1000, '[');
  const std::string text = "[\"" + brackets + "\\\"" + brackets + "\",\"{{{\"]";
  const auto value = parse_json(text);
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ((*value)[0], brackets + "\"" + brackets);
}

// Inside the outer array each sibling reaches exactly the allowed depth. A count that closing
// brackets did not lower would pass the limit at the second sibling.
TEST(JsonParseDepth, ClosingBracketsLowerTheDepth) {
  std::string text = "[";
  for (int i = 0; i < 1000; ++i) text += nested_arrays(max_json_depth - 1) + ",";
  text += "{}]";
  EXPECT_TRUE(parse_json(text).has_value());
}

// Every scalar, array and object counts as one value; the refusal points at the value beyond
// the budget.
struct ValueBudgetCase {
  const char* text;
  std::size_t max_values;
  const char* error;  // null: the text is read
};

// The budget is printed too, because the same text appears with different budgets.
void PrintTo(const ValueBudgetCase& c, std::ostream* os) { *os << c.text << " / " << c.max_values; }

class JsonParseValueBudgetTest : public testing::TestWithParam<ValueBudgetCase> {};

// Accepted texts in the table are already compact with keys in sorted order, so the written form
// must equal the input.
TEST_P(JsonParseValueBudgetTest, CountsEveryValue) {
  const ValueBudgetCase& c = GetParam();
  const auto value = parse_json(c.text, c.max_values);
  const auto ordered = parse_ordered_json(c.text, c.max_values);
  if (c.error == nullptr) {
    ASSERT_TRUE(value.has_value()) << value.error();
    ASSERT_TRUE(ordered.has_value()) << ordered.error();
    EXPECT_EQ(to_compact_json(*value), c.text);
  } else {
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), c.error);
    ASSERT_FALSE(ordered.has_value());
    EXPECT_EQ(ordered.error(), c.error);
  }
}

// Keys are free: {"a":[1,2],"b":null} holds five values, namely the object, the array, 1, 2 and
// null. With a budget of 4 the null at column 16 is refused. Containers count when they open, so
// the fifth bracket of the nested arrays is refused before any has closed.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonParseValueBudgetTest,
    testing::Values(
        ValueBudgetCase{"1", 1, nullptr},
        ValueBudgetCase{"1", 0, "parse error at line 1, column 1: more than 0 values"},
        ValueBudgetCase{"[]", 1, nullptr},
        ValueBudgetCase{"{}", 1, nullptr},
        ValueBudgetCase{"[{},{}]", 3, nullptr},
        ValueBudgetCase{"[{},{},{}]", 3, "parse error at line 1, column 8: more than 3 values"},
        ValueBudgetCase{R"({"a":[1,2],"b":null})", 5, nullptr},
        ValueBudgetCase{R"({"a":[1,2],"b":null})", 4,
                        "parse error at line 1, column 16: more than 4 values"},
        ValueBudgetCase{"[[[[[]]]]]", 4, "parse error at line 1, column 5: more than 4 values"}));

// The array takes one value, leaving room for 99999 objects of three bytes each, comma included.
// The next object starts at column 2 + 3 * 99999 = 299999, far from the end of the text.
TEST(JsonParseValueBudget, StopsEarlyInAHugeDocument) {
  std::string text = "[";
  for (int i = 0; i < 1'000'000; ++i) text += "{},";
  text += "{}]";
  const auto value = parse_json(text, 100'000);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error(), "parse error at line 1, column 299999: more than 100000 values");
}

}  // namespace
}  // namespace zolva
