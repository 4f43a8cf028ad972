/*
 * Checks how JSON arguments become typed parameter records, and the exact refusal text when they
 * cannot. Most tests go through deserialize_params, whose result holds either the record or the
 * text; small helpers reduce that to one value that can be compared. A table covers the refusals,
 * including which one is reported when several apply, and the tests after it cover accepted values
 * and what decoding leaves untouched. The last tests use parse_params, which also takes absent or
 * null arguments, treats both like an empty object and puts a fixed prefix before the refusal.
 */
#include "tools/param_decoding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/record_fields.hpp"

namespace zolva {
namespace {

// Arguments as the server reads them from a request.
Json parse(const std::string& text) {
  // EXPECT is used because ASSERT needs a function that returns void. On bad JSON the failure is
  // recorded and the caller goes on with a default value.
  Result<Json> value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

// The refusal text for an arguments object, or "<decoded>" when the record decodes.
template <class Record>
std::string refusal_of(const Json& arguments) {
  // Only a refused result has an error to read, so an accepted one is shown by a marker that no
  // refusal text equals. A case that wrongly decodes then fails with a readable difference.
  Result<Record> record = deserialize_params<Record>(arguments);
  return record ? std::string("<decoded>") : record.error();
}

// Meant for arguments that should decode. A refusal is recorded as a failure together with its
// text, and the caller gets a default record, so its further checks still run and may fail as
// well.
template <class Record>
Record decoded(const std::string& text) {
  Result<Record> record = deserialize_params<Record>(parse(text));
  // The error is read only when there is one, because the message must not touch the error of an
  // accepted record.
  EXPECT_TRUE(record.has_value()) << text << ": " << (record ? "" : record.error());
  return record.value_or(Record{});
}

// True when no optional member of the record holds a value.
template <class Record>
bool every_optional_field_empty(const Record& record) {
  // Walks the field table of the record instead of naming members, so one function serves every
  // record type. Each table entry holds a pointer to a member in a variant, and the visit recovers
  // the member's type. Required fields are skipped. A member that is not listed in the table would
  // not be looked at.
  bool empty = true;
  for (const auto& field : RecordFields<Record>::fields) {
    // The check inside is if constexpr, since has_value() would not compile for the plain types of
    // required members.
    std::visit(
        [&]<class T>(T Record::*member) {
          if constexpr (FieldTraits<T>::optional) empty = empty && !(record.*member).has_value();
        },
        field.member);
  }
  return empty;
}

// One refused input with its full expected text. The arguments stay as JSON source, so that the
// spelling of a number reaches the parser: 5, 5.0 and 5e0 are equal in value but are not treated
// alike.
struct RefusalCase {
  const char* what;
  // An instance of refusal_of for the record under test. The pointer type is the same for every
  // record, which lets a single table mix them all.
  std::string (*refusal)(const Json&);
  const char* arguments;
  // Compared whole, so wording, quotes and number format are all fixed by the table.
  const char* expected;
};

// A complete, valid order apart from the members a case replaces.
#define ORDER_WITH(shares, price) \
  R"({"market":"m","outcome":"up","side":"buy","shares":)" shares R"(,"price":)" price "}"

// A number is judged first by kind, then by range. 5.0 is an "invalid type" for an integer field
// although it is whole, while -1 is an integer and so an "invalid value". Integers outside the
// 64-bit range arrive as floating point: 18446744073709551616 is reported as
// 1.8446744073709552e+19. A bad value comes before a missing field. Among several bad values the
// first key in byte order wins, not the first in the text, so "price" is reported before "shares"
// and "limit" before "offset".
const RefusalCase refusal_cases[] = {
    // Required fields, reported in declaration order after every member passed.
    {"market params empty", &refusal_of<MarketParams>, "{}", "missing field `market`"},
    {"order book empty", &refusal_of<OrderBookParams>, "{}", "missing field `market`"},
    {"place order empty", &refusal_of<PlaceOrderParams>, "{}", "missing field `market`"},
    {"close position empty", &refusal_of<ClosePositionParams>, "{}", "missing field `market`"},
    {"auto redeem empty", &refusal_of<AutoRedeemParams>, "{}", "missing field `enabled`"},
    {"order without side", &refusal_of<PlaceOrderParams>, R"({"market":"m","outcome":"up"})",
     "missing field `side`"},
    {"order without shares", &refusal_of<PlaceOrderParams>,
     R"({"market":"m","outcome":"up","side":"buy","price":0.5})", "missing field `shares`"},
    {"order book with only outcome", &refusal_of<OrderBookParams>, R"({"outcome":"up"})",
     "missing field `market`"},
    {"key in other letter case", &refusal_of<MarketParams>, R"({"Market":"0xab"})",
     "missing field `market`"},
    {"key with blanks around", &refusal_of<MarketParams>, R"({" market ":"0xab"})",
     "missing field `market`"},

    // uint64
    {"shares 5.0", &refusal_of<PlaceOrderParams>, ORDER_WITH("5.0", "0.5"),
     "invalid type: floating point `5.0`, expected u64"},
    {"shares 5e0", &refusal_of<PlaceOrderParams>, ORDER_WITH("5e0", "0.5"),
     "invalid type: floating point `5.0`, expected u64"},
    {"shares -1", &refusal_of<PlaceOrderParams>, ORDER_WITH("-1", "0.5"),
     "invalid value: integer `-1`, expected u64"},
    {"shares one above 64 bits", &refusal_of<PlaceOrderParams>,
     ORDER_WITH("18446744073709551616", "0.5"),
     "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
    {"shares -0 is a floating-point number", &refusal_of<PlaceOrderParams>,
     ORDER_WITH("-0", "0.5"), "invalid type: floating point `-0.0`, expected u64"},
    {"shares as string", &refusal_of<PlaceOrderParams>, ORDER_WITH(R"("5")", "0.5"),
     R"(invalid type: string "5", expected u64)"},
    {"shares null (required)", &refusal_of<PlaceOrderParams>, ORDER_WITH("null", "0.5"),
     "invalid type: null, expected u64"},
    {"from negative", &refusal_of<TradesParams>, R"({"from":-1})",
     "invalid value: integer `-1`, expected u64"},
    {"expires_in_seconds fraction", &refusal_of<PlaceOrderParams>,
     R"({"expires_in_seconds":1.5})", "invalid type: floating point `1.5`, expected u64"},
    {"to as boolean", &refusal_of<OrderHistoryParams>, R"({"to":false})",
     "invalid type: boolean `false`, expected u64"},

    // uint32
    {"limit one above 32 bits", &refusal_of<ListMarketsParams>, R"({"limit":4294967296})",
     "invalid value: integer `4294967296`, expected u32"},
    {"limit largest unsigned", &refusal_of<ListMarketsParams>,
     R"({"limit":18446744073709551615})",
     "invalid value: integer `18446744073709551615`, expected u32"},
    {"limit -3", &refusal_of<ListMarketsParams>, R"({"limit":-3})",
     "invalid value: integer `-3`, expected u32"},
    {"limit most negative integer", &refusal_of<ListMarketsParams>,
     R"({"limit":-9223372036854775808})",
     "invalid value: integer `-9223372036854775808`, expected u32"},
    {"limit below the negative range", &refusal_of<ListMarketsParams>,
     R"({"limit":-9223372036854775809})",
     "invalid type: floating point `-9.223372036854776e+18`, expected u32"},
    {"limit 20.0", &refusal_of<ListMarketsParams>, R"({"limit":20.0})",
     "invalid type: floating point `20.0`, expected u32"},
    {"limit small fraction", &refusal_of<TopTradersParams>, R"({"limit":1e-7})",
     "invalid type: floating point `1e-7`, expected u32"},
    {"offset empty string", &refusal_of<ListMarketsParams>, R"({"offset":""})",
     R"(invalid type: string "", expected u32)"},
    {"limit array", &refusal_of<PositionsParams>, R"({"limit":[1]})",
     "invalid type: sequence, expected u32"},
    {"limit object", &refusal_of<OrderHistoryParams>, R"({"limit":{"n":1}})",
     "invalid type: map, expected u32"},

    // double
    {"price as string", &refusal_of<PlaceOrderParams>, ORDER_WITH("5", R"("0.5")"),
     R"(invalid type: string "0.5", expected f64)"},
    {"price null (required)", &refusal_of<PlaceOrderParams>, ORDER_WITH("5", "null"),
     "invalid type: null, expected f64"},
    {"min_price boolean", &refusal_of<ClosePositionParams>, R"({"market":"m","min_price":true})",
     "invalid type: boolean `true`, expected f64"},

    // boolean
    {"enabled 1", &refusal_of<AutoRedeemParams>, R"({"enabled":1})",
     "invalid type: integer `1`, expected a boolean"},
    {"enabled as string", &refusal_of<AutoRedeemParams>, R"({"enabled":"true"})",
     R"(invalid type: string "true", expected a boolean)"},
    {"enabled null (required)", &refusal_of<AutoRedeemParams>, R"({"enabled":null})",
     "invalid type: null, expected a boolean"},
    {"events 0", &refusal_of<OrderHistoryParams>, R"({"events":0})",
     "invalid type: integer `0`, expected a boolean"},

    // text
    {"market null (required)", &refusal_of<MarketParams>, R"({"market":null})",
     "invalid type: null, expected a string"},
    {"market integer", &refusal_of<MarketParams>, R"({"market":12})",
     "invalid type: integer `12`, expected a string"},
    {"market negative integer", &refusal_of<MarketParams>, R"({"market":-12})",
     "invalid type: integer `-12`, expected a string"},
    {"market float", &refusal_of<MarketParams>, R"({"market":2.5})",
     "invalid type: floating point `2.5`, expected a string"},
    {"market object", &refusal_of<MarketParams>, R"({"market":{}})",
     "invalid type: map, expected a string"},
    {"market array", &refusal_of<MarketParams>, R"({"market":[]})",
     "invalid type: sequence, expected a string"},
    {"market true", &refusal_of<MarketParams>, R"({"market":true})",
     "invalid type: boolean `true`, expected a string"},
    {"optional text given a number", &refusal_of<PnlParams>, R"({"range":7})",
     "invalid type: integer `7`, expected a string"},

    // list of texts
    {"order_ids with a number", &refusal_of<CancelParams>, R"({"order_ids":["0xab",7]})",
     "invalid type: integer `7`, expected a string"},
    {"order_ids with a null", &refusal_of<CancelParams>, R"({"order_ids":[null]})",
     "invalid type: null, expected a string"},
    {"order_ids first bad element", &refusal_of<CancelParams>,
     R"({"order_ids":["a",{},1]})", "invalid type: map, expected a string"},
    {"order_ids as string", &refusal_of<CancelParams>, R"({"order_ids":"0xab"})",
     R"(invalid type: string "0xab", expected a sequence)"},
    {"order_ids as object", &refusal_of<CancelParams>, R"({"order_ids":{"0":"a"}})",
     "invalid type: map, expected a sequence"},

    // Which failure wins.
    {"first bad key in byte order", &refusal_of<PlaceOrderParams>, ORDER_WITH(R"("1")", R"("x")"),
     R"(invalid type: string "x", expected f64)"},
    {"bad value before missing field", &refusal_of<PlaceOrderParams>, R"({"shares":"x"})",
     R"(invalid type: string "x", expected u64)"},
    {"bad limit before bad offset", &refusal_of<ListMarketsParams>,
     R"({"offset":"o","limit":"l"})", R"(invalid type: string "l", expected u32)"},
    {"bad later member after unknown keys", &refusal_of<OrderBookParams>,
     R"({"a":null,"market":"m","outcome":5,"zzz":[1]})",
     "invalid type: integer `5`, expected a string"},

    // Refused strings are shown in debug form.
    {"string with a quote", &refusal_of<PlaceOrderParams>, ORDER_WITH(R"("a\"b")", "0.5"),
     R"(invalid type: string "a\"b", expected u64)"},
    {"string with a line feed", &refusal_of<PlaceOrderParams>, ORDER_WITH(R"("x\ny")", "0.5"),
     R"(invalid type: string "x\ny", expected u64)"},
    {"string with an escape character", &refusal_of<PlaceOrderParams>,
     ORDER_WITH(R"("x\u001by")", "0.5"), R"(invalid type: string "x\u{1b}y", expected u64)"},
    {"string with a backslash and a tab", &refusal_of<PlaceOrderParams>,
     ORDER_WITH(R"("a\\b\tc")", "0.5"), R"(invalid type: string "a\\b\tc", expected u64)"},
    {"string outside ASCII", &refusal_of<PlaceOrderParams>, ORDER_WITH(R"("\u00e9t\u00e9")", "0.5"),
     "invalid type: string \"\xc3\xa9t\xc3\xa9\", expected u64"},
};

#undef ORDER_WITH

TEST(DeserializeParams, RefusesWithTheExactText) {
  for (const RefusalCase& c : refusal_cases) {
    // Both the name and the JSON source are printed, because every row fails at this same line.
    EXPECT_EQ(c.refusal(parse(c.arguments)), c.expected) << c.what << ": " << c.arguments;
  }
}

// The later value replaces the earlier one before any type check. A bad first "limit" therefore
// does no harm when a good one follows, and a good first one does not help when the last is bad.
TEST(DeserializeParams, LastOccurrenceOfARepeatedKeyCounts) {
  EXPECT_EQ(decoded<ListMarketsParams>(R"({"limit":"x","limit":5})").limit, 5u);
  EXPECT_EQ(refusal_of<ListMarketsParams>(parse(R"({"limit":5,"limit":"x"})")),
            R"(invalid type: string "x", expected u32)");
}

// Keys match by exact letters, so "Outcome" is unknown: its number neither sets outcome nor causes
// a type refusal. The other unknown keys carry one value of each JSON kind, including numbers at
// the edges.
TEST(DeserializeParams, IgnoresUnknownKeysWhateverTheirValues) {
  const auto book = decoded<OrderBookParams>(
      R"({"market":"m","Outcome":5,"extra":{"nested":[1,null,{"x":-1}]},"n":-1.5e300,)"
      R"("u":18446744073709551615,"v":-1,"w":null,"x":true,"y":"s","z":[]})");
  EXPECT_EQ(book.market, "m");
  EXPECT_FALSE(book.outcome.has_value());
}

// For an optional field null means the same as leaving the key out, whatever the field's type. The
// two long inputs set members to null explicitly, so a type that treated null as a bad value would
// be refused here.
TEST(DeserializeParams, NullLeavesAnOptionalFieldEmpty) {
  EXPECT_FALSE(decoded<OrderBookParams>(R"({"market":"m","outcome":null})").outcome);
  const auto history = decoded<OrderHistoryParams>(
      R"({"market":null,"outcome":null,"side":null,"status":null,"from":null,"to":null,)"
      R"("limit":null,"cursor":null,"events":null})");
  EXPECT_TRUE(every_optional_field_empty(history));
  const auto cancel = decoded<CancelParams>(R"({"order_ids":null,"market":null})");
  EXPECT_TRUE(every_optional_field_empty(cancel));
}

// Uses values that are easily confused with absence or spoiled on the way: zero, false, an empty
// text and the largest integers.
TEST(DeserializeParams, DecodesEveryFieldType) {
  const auto order = decoded<PlaceOrderParams>(
      R"({"market":"0xab","outcome":"up","side":"sell","shares":18446744073709551615,)"
      R"("price":0.25,"time_in_force":"gtd","expires_in_seconds":0})");
  EXPECT_EQ(order.market, "0xab");
  EXPECT_EQ(order.outcome, "up");
  EXPECT_EQ(order.side, "sell");
  // Must arrive digit for digit. Going through a double would round it to 2^64, which no longer
  // fits the field.
  EXPECT_EQ(order.shares, 18446744073709551615u);
  EXPECT_EQ(order.price, 0.25);
  EXPECT_EQ(order.time_in_force, "gtd");
  // An optional equals a plain value only if it holds one, so this fails for an empty field as
  // well as for a wrong number.
  EXPECT_EQ(order.expires_in_seconds, 0u);

  const auto markets = decoded<ListMarketsParams>(R"({"limit":4294967295,"offset":0})");
  EXPECT_EQ(markets.limit, 4294967295u);
  EXPECT_EQ(markets.offset, 0u);
  // The key was not given, so the field stays empty; no default is filled in while decoding.
  EXPECT_FALSE(markets.state);

  const auto history = decoded<OrderHistoryParams>(
      R"({"events":false,"from":1700000000,"to":18446744073709551615,"cursor":""})");
  // False has to be held as a value. An empty optional would compare unequal and fail, which keeps
  // "said no" apart from "not given".
  EXPECT_EQ(history.events, false);
  EXPECT_EQ(history.from, 1700000000u);
  EXPECT_EQ(history.to, 18446744073709551615u);
  EXPECT_EQ(history.cursor, "");

  EXPECT_TRUE(decoded<AutoRedeemParams>(R"({"enabled":true})").enabled);
  EXPECT_FALSE(decoded<AutoRedeemParams>(R"({"enabled":false})").enabled);
}

// Values assigned as std::int64_t are signed even when they are not negative. The decoder must go
// by the value: 0 and 7 are accepted for an unsigned field, and only the negative one is refused,
// with the text that parsed input gets. Each assignment replaces the previous limit in the same
// object.
TEST(DeserializeParams, IntegersBuiltInCodeAreJudgedByValue) {
  Json arguments = Json::object();
  arguments["limit"] = std::int64_t{0};
  EXPECT_EQ(deserialize_params<TopTradersParams>(arguments)->limit, 0u);
  arguments["limit"] = std::int64_t{7};
  EXPECT_EQ(deserialize_params<TopTradersParams>(arguments)->limit, 7u);
  arguments["limit"] = std::int64_t{-7};
  EXPECT_EQ(refusal_of<TopTradersParams>(arguments), "invalid value: integer `-7`, expected u32");
}

// Whole numbers are accepted where a double is expected, though not the other way round. No price
// range is applied at this stage, so -2 and a huge integer both decode.
TEST(DeserializeParams, IntegersBecomeDoubles) {
  EXPECT_EQ(decoded<PlaceOrderParams>(
                R"({"market":"m","outcome":"up","side":"buy","shares":1,"price":1})")
                .price,
            1.0);
  EXPECT_EQ(decoded<ClosePositionParams>(R"({"market":"m","min_price":-2})").min_price, -2.0);
  // The largest 64-bit integer has no exact double. The decoded value and the literal below both
  // round to 2^64, so they compare equal.
  EXPECT_EQ(decoded<ClosePositionParams>(R"({"market":"m","min_price":18446744073709551615})")
                .min_price,
            18446744073709551615.0);
  // "-0" is read as the floating-point number -0.0, not as an integer, so its sign survives
  // decoding.
  const auto zero = decoded<ClosePositionParams>(R"({"market":"m","min_price":-0})").min_price;
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, 0.0);
  // -0.0 equals 0.0, so the comparison above can't tell them apart; only the sign bit can.
  EXPECT_TRUE(std::signbit(*zero));
}

// Decoding neither trims nor changes letter case, and an empty text satisfies a required field.
// Cleaning and refusing words is left to the code that uses the record.
TEST(DeserializeParams, TextsPassUnchanged) {
  const auto book = decoded<OrderBookParams>(R"({"market":"","outcome":" UP "})");
  EXPECT_EQ(book.market, "");
  EXPECT_EQ(book.outcome, " UP ");
  // The expected string is given its length because it holds a zero byte: a, zero, b, line feed
  // and two bytes for the accented letter make 6. Without the length it would end after the first
  // character.
  EXPECT_EQ(decoded<MarketParams>(R"({"market":"a\u0000b\n\u00e9"})").market,
            std::string("a\0b\n\xc3\xa9", 6));
}

// An empty list is a held value and differs from an absent one. Order, duplicates and empty items
// are kept as sent, and no item is checked for being an id.
TEST(DeserializeParams, TextListsKeepTheirOrder) {
  const auto empty = decoded<CancelParams>(R"({"order_ids":[]})");
  // Has to stop the test when the list is absent, since the next line reaches through the
  // optional.
  ASSERT_TRUE(empty.order_ids);
  EXPECT_TRUE(empty.order_ids->empty());
  const auto ids = decoded<CancelParams>(R"({"order_ids":["b","a","b",""],"market":"m"})");
  // The outer parentheses are needed: the preprocessor would otherwise split the braced list at
  // its commas into separate macro arguments.
  EXPECT_EQ(ids.order_ids, (std::vector<std::string>{"b", "a", "b", ""}));
  EXPECT_EQ(ids.market, "m");
}

template <class Record>
void expect_all_empty_without_arguments(const char* record_name) {
  // Three ways to send nothing: no value at all, a value that is JSON null, and an empty object.
  // The loop variable is a copy because the elements of the braced list are const and could not be
  // moved from.
  for (std::optional<Json> arguments : {std::optional<Json>(), std::optional<Json>(Json()),
                                        std::optional<Json>(Json::object())}) {
    Result<Record> record = parse_params<Record>(std::move(arguments));
    // On a refusal this leaves only the helper, so the calling test goes on with the next record
    // type. The name is printed because the message would not otherwise tell which record was
    // being decoded.
    ASSERT_TRUE(record.has_value()) << record_name << ": " << record.error();
    EXPECT_TRUE(every_optional_field_empty(*record)) << record_name;
  }
}

// Making any field of these records required would turn the call without arguments into a "missing
// field" refusal and fail here.
TEST(ParseParams, RecordsWithoutRequiredFieldsDecodeFromNothing) {
  expect_all_empty_without_arguments<ListMarketsParams>("ListMarketsParams");
  expect_all_empty_without_arguments<TradesParams>("TradesParams");
  expect_all_empty_without_arguments<PositionsParams>("PositionsParams");
  expect_all_empty_without_arguments<TraderParams>("TraderParams");
  expect_all_empty_without_arguments<PnlParams>("PnlParams");
  expect_all_empty_without_arguments<TopTradersParams>("TopTradersParams");
  expect_all_empty_without_arguments<OrderHistoryParams>("OrderHistoryParams");
  expect_all_empty_without_arguments<CancelParams>("CancelParams");
}

// The counterpart of refusal_of for parse_params. It takes the optional by value and moves it on,
// so callers can pass the same arguments again and again.
template <class Record>
std::string parse_refusal(std::optional<Json> arguments) {
  Result<Record> record = parse_params<Record>(std::move(arguments));
  return record ? std::string("<decoded>") : record.error();
}

// Absent and null arguments must both read as an empty object, so the complaint is about the first
// required field and not about the type of the arguments.
TEST(ParseParams, PrefixesTheRefusal) {
  for (const std::optional<Json>& arguments : {std::optional<Json>(), std::optional<Json>(Json())}) {
    EXPECT_EQ(parse_refusal<MarketParams>(arguments),
              "failed to deserialize parameters: missing field `market`");
    EXPECT_EQ(parse_refusal<OrderBookParams>(arguments),
              "failed to deserialize parameters: missing field `market`");
    EXPECT_EQ(parse_refusal<PlaceOrderParams>(arguments),
              "failed to deserialize parameters: missing field `market`");
    EXPECT_EQ(parse_refusal<ClosePositionParams>(arguments),
              "failed to deserialize parameters: missing field `market`");
    EXPECT_EQ(parse_refusal<AutoRedeemParams>(arguments),
              "failed to deserialize parameters: missing field `enabled`");
  }
  // The prefix also goes before a refused value, not just before a missing field.
  EXPECT_EQ(parse_refusal<TopTradersParams>(parse(R"({"limit":-1})")),
            "failed to deserialize parameters: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(parse_refusal<MarketParams>(parse(R"({"market":"0xab"})")), "<decoded>");
}

}  // namespace
}  // namespace zolva
