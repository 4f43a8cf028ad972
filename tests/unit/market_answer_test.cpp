/*
 * Checks with_outcome_ids, which puts the up and down ids of a market into an answer. Objects gain
 * or replace the outcome_ids member, null becomes an object holding only that, and other values
 * pass through.
 */
#include <gtest/gtest.h>

#include "json/json.hpp"
#include "tools/market_tools.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {
namespace {

constexpr const char* market_text =
    "0xabababababababababababababababab0123456789abcdef0123456789abcdef";
// Both ids belong to market_text above; if that changes, these two must change with it.
constexpr const char* up_id = "0x91e376654c9db9a1538e23b4f92cf8606b47ddc2745f3beb15efadd822ee78d6";
constexpr const char* down_id = "0xd6f9a66bcb6994d59cc6eb2e8651c506bb52ab169e13cc84ca0f26ee9b6b55e2";

Json parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : Json();
}

Bytes32 market() {
  // A failed parse is recorded and an all-zero id returned, so the calling test continues and its
  // id comparisons fail too.
  auto id = parse_market_id(market_text);
  EXPECT_TRUE(id.has_value());
  return id ? *id : Bytes32{};
}

Json ids() {
  Json value = Json::object();
  value["up"] = up_id;
  value["down"] = down_id;
  return value;
}

TEST(WithOutcomeIds, AddsOrReplacesTheIdsOfAnObject) {
  Json expected = parsed(R"({"id": "m", "title": "BTC up?", "volume": 12.5})");
  expected["outcome_ids"] = ids();
  EXPECT_EQ(with_outcome_ids(parsed(R"({"id": "m", "title": "BTC up?", "volume": 12.5})"), market()),
            expected);
  // The old outcome_ids object is replaced as a whole, not merged: its member yes is gone as well
  // as the stale up.
  EXPECT_EQ(with_outcome_ids(
                parsed(R"({"id": "m", "title": "BTC up?", "volume": 12.5,
                           "outcome_ids": {"up": "stale", "yes": "other"}})"),
                market()),
            expected);
}

TEST(WithOutcomeIds, NullBecomesAnObjectWithOnlyTheIds) {
  Json expected = Json::object();
  expected["outcome_ids"] = ids();
  EXPECT_EQ(with_outcome_ids(nullptr, market()), expected);
  // down is written before up because keys are sorted, although ids() sets up first.
  EXPECT_EQ(to_pretty_json(with_outcome_ids(nullptr, market())),
            std::string("{\n  \"outcome_ids\": {\n    \"down\": \"") + down_id +
                "\",\n    \"up\": \"" + up_id + "\"\n  }\n}");
}

TEST(WithOutcomeIds, OtherValuesPassUnchanged) {
  for (const char* text : {"[1, 2]", "[]", "\"market\"", "42", "-1.5", "true", "false"}) {
    EXPECT_EQ(with_outcome_ids(parsed(text), market()), parsed(text)) << text;
  }
}

}  // namespace
}  // namespace zolva::tools
