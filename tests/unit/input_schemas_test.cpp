/*
 * Pins the JSON schema documents built for the tool parameter records, so a change in wording, key
 * order or number type makes a test fail. One table pairs each record's builder function with its
 * expected text, and three tests loop over it to check exact text, object sharing and permitted
 * keywords. The remaining tests take single records to look at details: integer bounds, line feeds
 * inside descriptions, the relation between the two schema builders, and the document for tools
 * without parameters. The tests keep no state of their own and can run in any order.
 */
#include "tools/input_schemas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zolva {
namespace {

// Expands to a raw string literal that the compiler joins with the literals on either side of it
// in the table. The trailing comma belongs to the macro, so "properties" can follow directly. It
// comes first in each document because the expected texts list object keys in byte order, and '$'
// sorts before the letters.
#define SCHEMA_ID R"("$schema":"https://json-schema.org/draft/2020-12/schema",)"

// One row of the table. Rows can share this type because each instantiation of input_schema has
// the same signature, whatever record it is built for.
struct SchemaCase {
  // Used only as a label in failure messages; it is never compared with the document.
  const char* record;
  // Called anew by each test that needs the document, so the table itself owns no Json.
  std::shared_ptr<const Json> (*schema)();
  // Object keys are in alphabetical order, while the "required" array keeps its own:
  // PlaceOrderParams lists market, outcome, side, shares, price. Fields that accept null are left
  // out of "required". The literals are raw, so \n and \" in them are two characters each, the
  // escaped form that serialized JSON uses.
  const char* expected;  // compact JSON
};

// Every published document, byte for byte.
const SchemaCase schema_cases[] = {
    {"ListMarketsParams", &input_schema<ListMarketsParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("limit":{"description":"How many markets to return, 1 to 100. Default 20.","format":"uint32","minimum":0,"type":["integer","null"]},)json"
     R"json("offset":{"description":"Skip this many markets, for paging.","format":"uint32","minimum":0,"type":["integer","null"]},)json"
     R"json("order":{"description":"Sort by end date: asc or desc. Default desc.","type":["string","null"]},)json"
     R"json("period":{"description":"Market period: 5m, 15m, 30m, 1h, 4h or Daily. Comma separated for several.","type":["string","null"]},)json"
     R"json("state":{"description":"Market state: open, pending (ended, waiting for result), settled or voided. Comma separated for several.","type":["string","null"]})json"
     R"json(},"type":"object"})json"},
    {"MarketParams", &input_schema<MarketParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("market":{"description":"Market address (its id), from list_markets.","type":"string"})json"
     R"json(},"required":["market"],"type":"object"})json"},
    {"OrderBookParams", &input_schema<OrderBookParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("market":{"description":"Market address.","type":"string"},)json"
     R"json("outcome":{"description":"Outcome whose book to show: up or down. Default up.","type":["string","null"]})json"
     R"json(},"required":["market"],"type":"object"})json"},
    {"TradesParams", &input_schema<TradesParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("from":{"description":"Only trades after this time, unix seconds.","format":"uint64","minimum":0,"type":["integer","null"]},)json"
     R"json("limit":{"description":"How many trades, 1 to 100. Default 20.","format":"uint32","minimum":0,"type":["integer","null"]},)json"
     R"json("market":{"description":"Only trades on this market address.","type":["string","null"]},)json"
     R"json("to":{"description":"Only trades before this time, unix seconds.","format":"uint64","minimum":0,"type":["integer","null"]},)json"
     R"json("trader":{"description":"Only trades of this wallet. Use \"me\" for the configured wallet.","type":["string","null"]})json"
     R"json(},"type":"object"})json"},
    {"PositionsParams", &input_schema<PositionsParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("limit":{"description":"How many positions, 1 to 100. Default 50.","format":"uint32","minimum":0,"type":["integer","null"]},)json"
     R"json("market":{"description":"Only this market address, or several comma separated.","type":["string","null"]},)json"
     R"json("state":{"description":"Market state filter: open, pending, settled or voided.","type":["string","null"]},)json"
     R"json("trader":{"description":"Wallet address. Default: the configured wallet.","type":["string","null"]})json"
     R"json(},"type":"object"})json"},
    {"TraderParams", &input_schema<TraderParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("address":{"description":"Wallet address. Default: the configured wallet.","type":["string","null"]})json"
     R"json(},"type":"object"})json"},
    {"PnlParams", &input_schema<PnlParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("address":{"description":"Wallet address. Default: the configured wallet.","type":["string","null"]},)json"
     R"json("range":{"description":"Period: 1d, 1w, 1m or all. Default 1w.","type":["string","null"]})json"
     R"json(},"type":"object"})json"},
    {"TopTradersParams", &input_schema<TopTradersParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("limit":{"description":"How many traders, 1 to 50. Default 10.","format":"uint32","minimum":0,"type":["integer","null"]},)json"
     R"json("sort":{"description":"Sort field: pnl, volume, markets or win_rate. Default pnl.","type":["string","null"]})json"
     R"json(},"type":"object"})json"},
    {"OrderHistoryParams", &input_schema<OrderHistoryParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("cursor":{"description":"nextCursor from the previous page, to get the next one.","type":["string","null"]},)json"
     R"json("events":{"description":"Include each order's events (placed, trades, settlement). Default false.","type":["boolean","null"]},)json"
     R"json("from":{"description":"Only orders received after this time, unix seconds.","format":"uint64","minimum":0,"type":["integer","null"]},)json"
     R"json("limit":{"description":"How many orders, 1 to 500. Default 50.","format":"uint32","minimum":0,"type":["integer","null"]},)json"
     R"json("market":{"description":"Only orders on this market address, or several comma separated.","type":["string","null"]},)json"
     R"json("outcome":{"description":"Only orders on this outcome: up or down. Needs market.","type":["string","null"]},)json"
     R"json("side":{"description":"Only buy or sell orders.","type":["string","null"]},)json"
     R"json("status":{"description":"Only these statuses, comma separated: received, queued, resting, pending_settlement, settled,\nfilled, cancelled, expired, rejected, settlement_failed.","type":["string","null"]},)json"
     R"json("to":{"description":"Only orders received before this time, unix seconds.","format":"uint64","minimum":0,"type":["integer","null"]})json"
     R"json(},"type":"object"})json"},
    {"PlaceOrderParams", &input_schema<PlaceOrderParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("expires_in_seconds":{"description":"Lifetime for gtd orders, seconds.","format":"uint64","minimum":0,"type":["integer","null"]},)json"
     R"json("market":{"description":"Market address.","type":"string"},)json"
     R"json("outcome":{"description":"Outcome to trade: up or down.","type":"string"},)json"
     R"json("price":{"description":"Limit price per token in USDC, 0.0025 to 0.9975 in steps of 0.0025. Buy: the most you pay. Sell: the least you accept.","format":"double","type":"number"},)json"
     R"json("shares":{"description":"Number of whole tokens. Each winning token pays 1 USDC.","format":"uint64","minimum":0,"type":"integer"},)json"
     R"json("side":{"description":"buy or sell.","type":"string"},)json"
     R"json("time_in_force":{"description":"gtc (rests until filled or canceled, default), gtd (rests until expires_in_seconds),\nfak (fill what is possible now, cancel the rest; use for market orders), fok (fill fully now or not at all).","type":["string","null"]})json"
     R"json(},"required":["market","outcome","side","shares","price"],"type":"object"})json"},
    {"ClosePositionParams", &input_schema<ClosePositionParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("market":{"description":"Market address.","type":"string"},)json"
     R"json("min_price":{"description":"Lowest price to accept. Default: best bid minus 0.02.","format":"double","type":["number","null"]},)json"
     R"json("outcome":{"description":"Which outcome to sell: up or down. Default: every outcome the wallet holds.","type":["string","null"]})json"
     R"json(},"required":["market"],"type":"object"})json"},
    {"CancelParams", &input_schema<CancelParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("market":{"description":"With no order_ids: cancel only open orders on this market address.","type":["string","null"]},)json"
     R"json("order_ids":{"description":"Order ids to cancel. Leave empty to cancel all open orders (optionally only on `market`).","items":{"type":"string"},"type":["array","null"]})json"
     R"json(},"type":"object"})json"},
    {"AutoRedeemParams", &input_schema<AutoRedeemParams>,
     R"json({)json" SCHEMA_ID R"json("properties":{)json"
     R"json("enabled":{"description":"true to have winnings paid out automatically after each market resolves, false to turn it off.","type":"boolean"})json"
     R"json(},"required":["enabled"],"type":"object"})json"},
};

#undef SCHEMA_ID

TEST(InputSchema, DocumentsAreByteExact) {
  for (const SchemaCase& c : schema_cases) {
    const std::shared_ptr<const Json> document = c.schema();
    // Must be the fatal form, because the next line dereferences the pointer. A null ends the
    // whole test, so later rows are not checked, whereas a text mismatch below lets the loop go on
    // and report further records.
    ASSERT_NE(document, nullptr) << c.record;
    // The left side is a std::string, so the const char* is compared by content and not by
    // address.
    EXPECT_EQ(to_compact_json(*document), c.expected) << c.record;
  }
}

// Comparing shared_ptr values compares addresses. Two separately built documents with the same
// content would therefore fail the loop.
TEST(InputSchema, EachRecordBuildsOneSharedDocument) {
  for (const SchemaCase& c : schema_cases) EXPECT_EQ(c.schema(), c.schema()) << c.record;
  // Guards against the opposite mistake, one stored document being handed out for different record
  // types.
  EXPECT_NE(input_schema<MarketParams>(), input_schema<OrderBookParams>());
}

// Returns the names of one level only, in the object's iteration order, which the root check below
// depends on. An empty object gives an empty vector. The argument has to be an object, since key()
// has no meaning for array elements.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto member = object.begin(); member != object.end(); ++member) keys.push_back(member.key());
  return keys;
}

// Walks the whole tree depth first and appends to the caller's vector without clearing it or
// removing duplicates. Property names are collected along with schema keywords:
// {"limit":{"type":"string"}} adds "limit", then "type". Strings, numbers and other scalars add
// nothing and end the recursion.
void collect_keys(const Json& value, std::vector<std::string>& keys) {
  if (value.is_object()) {
    for (auto member = value.begin(); member != value.end(); ++member) {
      keys.push_back(member.key());
      collect_keys(member.value(), keys);
    }
  } else if (value.is_array()) {
    // Array elements have no names of their own, but objects inside an array could carry keys, so
    // they are searched too.
    for (const Json& element : value) collect_keys(element, keys);
  }
}

TEST(InputSchema, NoKeywordBeyondThePublishedOnes) {
  // The check against this list is one way: a field may lack "format", "items" or "minimum", but
  // may not have a keyword outside the list.
  const std::vector<std::string> allowed_in_fields{"description", "format", "items", "minimum",
                                                   "type"};
  for (const SchemaCase& c : schema_cases) {
    // The temporary shared_ptr is gone after this statement, so the reference relies on
    // input_schema keeping the document alive itself.
    const Json& document = *c.schema();
    std::vector<std::string> root = keys_of(document);
    // Vector equality covers order as well as names, so an additional root key fails too.
    // "required" is absent, not empty, when a record has no mandatory field, as with TraderParams.
    EXPECT_TRUE(root == (std::vector<std::string>{"$schema", "properties", "required", "type"}) ||
                root == (std::vector<std::string>{"$schema", "properties", "type"}))
        << c.record;
    // Iterating over a Json object yields its values, so each field here is a parameter's schema
    // and its name is not at hand for the message. Only the field's top level is compared with the
    // list; the object under "items" in order_ids is reached by the recursive search below.
    for (const Json& field : document.at("properties")) {
      for (const std::string& key : keys_of(field)) {
        EXPECT_NE(std::find(allowed_in_fields.begin(), allowed_in_fields.end(), key),
                  allowed_in_fields.end())
            << c.record << " has " << key;
      }
    }
    // Declared inside the loop so that the counts belong to a single record.
    std::vector<std::string> all_keys;
    collect_keys(document, all_keys);
    // Only keys are counted, so "Default 20." inside a description does not matter. A parameter
    // that was itself named "default" or "title" would fail, because property names are collected
    // too.
    EXPECT_EQ(std::count(all_keys.begin(), all_keys.end(), "default"), 0) << c.record;
    EXPECT_EQ(std::count(all_keys.begin(), all_keys.end(), "title"), 0) << c.record;
  }
}

// Checks the stored number type directly, since 0 and 0.0 are equal as numbers but serialize
// differently.
TEST(InputSchema, MinimumIsTheIntegerZero) {
  const Json& limit = input_schema<TradesParams>()->at("properties").at("limit");
  EXPECT_TRUE(limit.at("minimum").is_number_integer());
  EXPECT_EQ(to_compact_json(limit),
            R"({"description":"How many trades, 1 to 100. Default 20.","format":"uint32","minimum":0,"type":["integer","null"]})");
  // The time bounds are in unix seconds and use the wider format, while limit in the same record
  // is uint32.
  EXPECT_EQ(input_schema<TradesParams>()->at("properties").at("from").at("format"), "uint64");
}

// Works on the decoded strings, so '\n' here is one real line feed, unlike the two-character
// escape in the table.
TEST(InputSchema, MultiLineDescriptionsHoldOneLineFeed) {
  const std::string status =
      input_schema<OrderHistoryParams>()->at("properties").at("status").at("description");
  const std::string time_in_force =
      input_schema<PlaceOrderParams>()->at("properties").at("time_in_force").at("description");
  EXPECT_EQ(std::count(status.begin(), status.end(), '\n'), 1);
  EXPECT_EQ(std::count(time_in_force.begin(), time_in_force.end(), '\n'), 1);
  // The count shows there is exactly one line feed; these searches fix its place, with no space on
  // either side of it.
  EXPECT_NE(status.find("settled,\nfilled"), std::string::npos);
  EXPECT_NE(time_in_force.find("expires_in_seconds),\nfak"), std::string::npos);
}

// Shows that input_schema yields what json_schema yields plus the "$schema" entry, and nothing
// else.
TEST(InputSchema, RecordSchemaHasNoMetaSchemaIdentifier) {
  const Json schema = json_schema<ClosePositionParams>();
  EXPECT_FALSE(schema.contains("$schema"));
  // Takes a copy, because the shared document is const and the erase below must not affect other
  // users of it.
  Json document = *input_schema<ClosePositionParams>();
  document.erase("$schema");
  EXPECT_EQ(schema, document);
}

// This document has no "$schema" entry, but it does spell out an empty "properties" object. The
// second check compares addresses, so repeated calls must return the same object.
TEST(ParameterlessInputSchema, IsSharedAndMinimal) {
  EXPECT_EQ(to_compact_json(*parameterless_input_schema()), R"({"properties":{},"type":"object"})");
  EXPECT_EQ(parameterless_input_schema(), parameterless_input_schema());
}

}  // namespace
}  // namespace zolva
