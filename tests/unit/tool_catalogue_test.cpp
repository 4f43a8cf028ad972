/*
 * Checks the router that build_tool_router returns: which tools it holds, how they are ordered and
 * looked up, and what JSON text each route carries in record_json. The fixture builds a new router
 * for each test, so one test can remove routes without affecting the next. Tests reach a route by
 * name or walk sorted_routes, then compare its fields, its schema pointer or its serialized
 * record. The last tests start from an empty router and hand-made routes, which pins down
 * ordering, replacement and removal apart from the real catalogue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/input_schemas.hpp"
#include "tools/tool_catalogue.hpp"

namespace zolva {
namespace {

class ToolCatalogueTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp makes GoogleTest skip the test body, so a wrong count is reported
  // once instead of through many follow-up mismatches. Adding or removing a tool means changing
  // this number.
  void SetUp() override { ASSERT_EQ(router.size(), 18u); }

  // Turns the pointer from find into a reference, so tests can read fields directly. It is meant
  // for names the catalogue holds; the name is streamed to show which lookup failed.
  const ToolRoute& route(std::string_view name) const {
    const ToolRoute* found = router.find(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }

  // Copies the names in the order sorted_routes gives and does no sorting of its own, so comparing
  // the result also checks the router's order.
  std::vector<std::string> sorted_names() const {
    std::vector<std::string> names;
    for (const ToolRoute* r : router.sorted_routes()) names.push_back(r->name);
    return names;
  }

  // Built by a member initializer, so it already exists when SetUp checks its size. It is not
  // const because the hosted-mode test removes routes from it.
  ToolRouter router = build_tool_router().value();
};

// Compared element by element, so a new tool must be entered at its sorted place. Order is by
// byte: get_open_orders comes before get_order_book because 'p' is less than 'r'.
const std::vector<std::string> local_order{
    "approve_trading", "cancel_orders",    "close_position",  "get_market",
    "get_open_orders", "get_order_book",   "get_order_history", "get_pnl_history",
    "get_positions",   "get_status",       "get_trader_stats", "get_wallet",
    "list_markets",    "list_trades",      "place_order",     "redeem",
    "set_auto_redeem", "top_traders"};

TEST_F(ToolCatalogueTest, ListsEighteenToolsSortedByName) {
  EXPECT_EQ(router.size(), 18u);
  EXPECT_EQ(sorted_names(), local_order);
}

TEST_F(ToolCatalogueTest, HostedModeKeepsTheNineReadingTools) {
  // remove ignores names it does not know, so a misspelled entry in HOSTED_REMOVED_TOOLS would
  // raise no error here. It would show up below as an extra surviving tool. The eighteen routes
  // must shrink to nine; get_wallet, get_open_orders and get_order_history go too, although they
  // are annotated as read-only.
  for (std::string_view name : HOSTED_REMOVED_TOOLS) router.remove(name);
  EXPECT_EQ(sorted_names(), (std::vector<std::string>{
                                "get_market", "get_order_book", "get_pnl_history", "get_positions",
                                "get_status", "get_trader_stats", "list_markets", "list_trades",
                                "top_traders"}));
  EXPECT_EQ(router.find("place_order"), nullptr);
}

TEST_F(ToolCatalogueTest, LookupIsWholeNameAndByteExact) {
  EXPECT_NE(router.find("get_market"), nullptr);
  // Near misses that must not match: other letter case, a blank at either end, one letter too few
  // or too many, and a bare prefix.
  for (std::string_view name : {"Get_market", "GET_MARKET", "get_market ", " get_market",
                                "get_marke", "get_markets", "get"}) {
    EXPECT_EQ(router.find(name), nullptr) << name;
  }
  // The explicit length 11 keeps the trailing NUL in the view. Without it the view would end at
  // the NUL, become plain "get_market" and be found.
  EXPECT_EQ(router.find(std::string_view("get_market\0", 11)), nullptr);
  EXPECT_EQ(router.find(""), nullptr);
}

TEST_F(ToolCatalogueTest, RecordsHaveTheToolsListMemberOrder) {
  for (const ToolRoute* r : router.sorted_routes()) {
    // The order check below works only because OrderedJson keeps members in the order of the text.
    const OrderedJson record = OrderedJson::parse(r->record_json);
    std::vector<std::string> keys;
    for (const auto& member : record.items()) keys.push_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "title", "description", "inputSchema",
                                              "annotations"}))
        << r->name;
    EXPECT_EQ(record.at("name"), r->name);
    EXPECT_EQ(record.at("title"), r->title);
    EXPECT_EQ(record.at("annotations").at("title"), r->title) << r->name;
    // The title must come first among the annotations, ahead of the hints.
    EXPECT_EQ(record.at("annotations").begin().key(), "title") << r->name;
    EXPECT_EQ(record.at("description"), r->description);
    // The nested schema is dumped and parsed again as Json, so that it is compared with the
    // document behind input_schema as the same type.
    EXPECT_EQ(Json::parse(record.at("inputSchema").dump()), *r->input_schema) << r->name;
    EXPECT_NE(r->call, nullptr) << r->name;
  }
}

TEST_F(ToolCatalogueTest, ReadingToolsCarryThreeAnnotations) {
  // These twelve and the six writing tools in the next test together make up the eighteen.
  const std::set<std::string> reading{
      "list_markets",     "get_market",      "get_order_book", "list_trades",
      "get_positions",    "get_trader_stats", "get_pnl_history", "top_traders",
      "get_status",       "get_wallet",      "get_open_orders", "get_order_history"};
  for (const std::string& name : reading) {
    const std::string& json = route(name).record_json;
    // Comparing raw text fixes member order and spacing, and shows that no other hint stands
    // between title and readOnlyHint or after openWorldHint. The title goes through Json so that
    // it is quoted and escaped as in the record. The two closing braces end the annotations and
    // then the record.
    const std::string expected_tail =
        R"(,"annotations":{"title":)" + Json(route(name).title).dump() +
        R"(,"readOnlyHint":true,"openWorldHint":false}})";
    // Guards the unsigned subtraction below: with a record shorter than the tail it would wrap
    // round to a huge offset and substr would throw.
    ASSERT_GE(json.size(), expected_tail.size());
    EXPECT_EQ(json.substr(json.size() - expected_tail.size()), expected_tail) << name;
  }
}

TEST_F(ToolCatalogueTest, WritingToolsCarryFourHints) {
  struct Expected {
    const char* name;
    const char* annotations;
  };
  // The hints differ by tool: placing, closing and cancelling are marked destructive, while only
  // placing and closing are marked as not idempotent.
  const Expected cases[] = {
      {"place_order",
       R"({"title":"Place order","readOnlyHint":false,"destructiveHint":true,"idempotentHint":false,"openWorldHint":true})"},
      {"close_position",
       R"({"title":"Close position","readOnlyHint":false,"destructiveHint":true,"idempotentHint":false,"openWorldHint":true})"},
      {"cancel_orders",
       R"({"title":"Cancel orders","readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":true})"},
      {"approve_trading",
       R"({"title":"Approve trading","readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":true})"},
      {"set_auto_redeem",
       R"({"title":"Set auto-redeem","readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":true})"},
      {"redeem",
       R"({"title":"Redeem winnings","readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":true})"},
  };
  for (const Expected& c : cases) {
    const OrderedJson record = OrderedJson::parse(route(c.name).record_json);
    EXPECT_EQ(record.at("annotations").dump(), c.annotations) << c.name;
  }
}

TEST_F(ToolCatalogueTest, TitlesFollowTheCatalogue) {
  // Titles cannot be derived from names by replacing underscores: get_status is "Service status"
  // and redeem is "Redeem winnings".
  const std::pair<const char*, const char*> titles[] = {
      {"list_markets", "List markets"},         {"get_market", "Get market"},
      {"get_order_book", "Get order book"},     {"list_trades", "List trades"},
      {"get_positions", "Get positions"},       {"get_trader_stats", "Get trader stats"},
      {"get_pnl_history", "Get P&L history"},   {"top_traders", "Top traders"},
      {"get_status", "Service status"},         {"get_wallet", "Get wallet"},
      {"get_open_orders", "Get open orders"},   {"get_order_history", "Get order history"},
      {"place_order", "Place order"},           {"close_position", "Close position"},
      {"cancel_orders", "Cancel orders"},       {"approve_trading", "Approve trading"},
      {"set_auto_redeem", "Set auto-redeem"},   {"redeem", "Redeem winnings"}};
  for (const auto& [name, title] : titles) EXPECT_EQ(route(name).title, title) << name;
}

TEST_F(ToolCatalogueTest, ToolsWithoutArgumentsShareTheParameterlessSchema) {
  for (const char* name : {"get_status", "get_wallet", "get_open_orders", "approve_trading"}) {
    // input_schema is a pointer, so this asks for the very same document, not merely an equal one.
    EXPECT_EQ(route(name).input_schema, parameterless_input_schema()) << name;
    EXPECT_NE(route(name).record_json.find(R"(,"inputSchema":{"properties":{},"type":"object"},)"),
              std::string::npos)
        << name;
  }
}

TEST_F(ToolCatalogueTest, GetMarketAndRedeemShareOneDocument) {
  // These are pointer comparisons again: input_schema<T>() must hand out the same document on each
  // call, and two tools with the same parameter type must share it.
  EXPECT_EQ(route("get_market").input_schema, route("redeem").input_schema);
  EXPECT_EQ(route("get_market").input_schema, input_schema<MarketParams>());
  EXPECT_EQ(route("place_order").input_schema, input_schema<PlaceOrderParams>());
  EXPECT_EQ(route("cancel_orders").input_schema, input_schema<CancelParams>());
}

TEST_F(ToolCatalogueTest, WholeRecordOfAShortTool) {
  // Adjacent literals join with nothing between them, so the expected record has no whitespace
  // between members. Both parameters accept null and the schema has no "required" list.
  EXPECT_EQ(
      route("top_traders").record_json,
      R"json({"name":"top_traders","title":"Top traders","description":"Leaderboard of traders, best first.",)json"
      R"json("inputSchema":{"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{)json"
      R"json("limit":{"description":"How many traders, 1 to 50. Default 10.","format":"uint32","minimum":0,"type":["integer","null"]},)json"
      R"json("sort":{"description":"Sort field: pnl, volume, markets or win_rate. Default pnl.","type":["string","null"]}},)json"
      R"json("type":"object"},"annotations":{"title":"Top traders","readOnlyHint":true,"openWorldHint":false}})json");
}

TEST_F(ToolCatalogueTest, DescriptionsAreVerbatim) {
  EXPECT_EQ(route("get_status").description,
            "Health of the Zolva service: API and database, settlement of ended markets on time, "
            "live trade stream. Use it when something looks stuck, e.g. a market is not "
            "resolving.");
  EXPECT_EQ(route("approve_trading").description,
            "One-time setup before trading: approve the Exchange contract to spend the wallet's "
            "USDC and to move its outcome tokens. Sends up to two transactions and needs a little "
            "Sepolia ETH for gas.");
  EXPECT_EQ(route("cancel_orders").description,
            "Cancel open orders by id. With no ids, cancels all open orders of the wallet, or only "
            "those on `market` if given.");
  // The backticks must reach the serialized record unescaped.
  EXPECT_NE(route("cancel_orders").record_json.find("only those on `market` if given."),
            std::string::npos);
}

// Makes a route with just the fields the router tests look at; the others keep their defaults.
ToolRoute named(std::string name, std::string title = "") {
  ToolRoute r;
  r.name = std::move(name);
  r.title = std::move(title);
  return r;
}

TEST(ToolRouter, SortsByUnsignedBytesWithPrefixesFirst) {
  ToolRouter router;
  // Added out of order on purpose. By byte value 'Z' (0x5A) is below '_' (0x5F), which is below
  // 'a' (0x61), so "a_b" sorts before "ab". The name starting with 0xC3 must come last; compared
  // as signed chars it would be negative and come first.
  for (const char* name : {"b", "ab", "a", "_x", "Zed", "\xc3\xa9t\xc3\xa9", "a_b"}) {
    router.add(named(name));
  }
  std::vector<std::string> names;
  for (const ToolRoute* r : router.sorted_routes()) names.push_back(r->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "_x", "a", "a_b", "ab", "b",
                                             "\xc3\xa9t\xc3\xa9"}));
}

TEST(ToolRouter, AddReplacesAndRemoveIgnoresUnknownNames) {
  ToolRouter router;
  router.add(named("tool", "first"));
  // Adding a name that is already present must overwrite the route and leave the size at 1.
  router.add(named("tool", "second"));
  EXPECT_EQ(router.size(), 1u);
  ASSERT_NE(router.find("tool"), nullptr);
  EXPECT_EQ(router.find("tool")->title, "second");
  router.remove("other");
  EXPECT_EQ(router.size(), 1u);
  router.remove("tool");
  EXPECT_EQ(router.size(), 0u);
  EXPECT_EQ(router.find("tool"), nullptr);
  EXPECT_TRUE(router.sorted_routes().empty());
}

}  // namespace
}  // namespace zolva
