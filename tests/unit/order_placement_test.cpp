// place_order's argument checks, the value rules every order passes, and the answer's members.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "clob/order_message.hpp"
#include "tools/cancel_selection.hpp"
#include "tools/order_checks.hpp"

namespace zolva::tools {
namespace {

// A fixed clock value handed to order_request_from, so expirations can be compared exactly.
constexpr std::uint64_t now = 1'700'000'000;
const std::string market(64, 'a');

// A request that passes every check as it stands, with time_in_force and expires_in_seconds left
// unset. Tests change single members of it, so a refusal can only come from what they changed.
PlaceOrderParams buy_params() {
  PlaceOrderParams params;
  params.market = market;
  params.outcome = "up";
  params.side = "buy";
  params.shares = 10;
  params.price = 0.1;
  return params;
}

// The order is side, time in force, lifetime, market, outcome, price. The texts also show the
// cleaning: " HOLD " is quoted as "hold", " GTC" is lower-cased but keeps its blank and is refused
// for it, and a bad market is quoted exactly as written.
TEST(OrderRequestFrom, ChecksInOrderWithTheirTexts) {
  // Each case breaks one or more arguments; the first check in order must report.
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; a lambda with a
    // capture would not convert to it.
    void (*change)(PlaceOrderParams&);
    std::string error;
  };
  const std::vector<Case> cases = {
      {"side", [](PlaceOrderParams& p) { p.side = " HOLD "; p.price = 2; }, "unknown side hold: use buy or sell"},
      {"tif with blank", [](PlaceOrderParams& p) { p.time_in_force = " GTC"; p.market = "x"; },
       "unknown time_in_force  gtc: use gtc, gtd, fak or fok"},
      {"gtd without lifetime", [](PlaceOrderParams& p) { p.time_in_force = "gtd"; p.market = "x"; },
       "gtd orders need expires_in_seconds"},
      {"gtd beyond 64 bits",
       [](PlaceOrderParams& p) {
         // The smallest lifetime whose sum with now no longer fits in 64 bits:
         // 18446744073709551615 - 1700000000 + 1 = 18446744072009551616. One second less would
         // give exactly the largest value.
         p.time_in_force = "gtd";
         p.expires_in_seconds = std::numeric_limits<std::uint64_t>::max() - now + 1;
       },
       "expires_in_seconds 18446744072009551616 is too large"},
      {"market", [](PlaceOrderParams& p) { p.market = " 0x12 "; p.outcome = "sideways"; },
       " 0x12  is not a market address (0x + 64 hex characters)"},
      {"outcome", [](PlaceOrderParams& p) { p.outcome = "Sideways"; p.price = 2; },
       "unknown outcome sideways: use up or down"},
      {"price", [](PlaceOrderParams& p) { p.price = 0.001; },
       "price 0.001 must be between 0.0025 and 0.9975 in steps of 0.0025"},
  };
  for (const Case& c : cases) {
    PlaceOrderParams params = buy_params();
    c.change(params);
    Result<OrderRequest> order = order_request_from(params, now);
    // Stops the test if an order is accepted, since there would be no error text to read on the
    // next line.
    ASSERT_FALSE(order.has_value()) << c.name;
    EXPECT_EQ(order.error(), c.error) << c.name;
  }
}

// An absent time in force means gtc, and "IOC" is taken as fak. Only gtd uses the given lifetime,
// and zero is allowed there, giving now itself. A gtc order gets expiration 0 even when a lifetime
// is given, and fak and fok always get now + 60, so the 5 seconds given with fok have no effect.
TEST(OrderRequestFrom, TimeInForceAndExpiration) {
  struct Case {
    std::optional<std::string> time_in_force;
    std::optional<std::uint64_t> expires_in;
    TimeInForce expected;
    std::uint64_t expiration;
  };
  const Case cases[] = {
      {std::nullopt, 300, TimeInForce::gtc, 0},
      {"GTC", std::nullopt, TimeInForce::gtc, 0},
      {"gtd", 300, TimeInForce::gtd, now + 300},
      {"Gtd", 0, TimeInForce::gtd, now},
      {"fak", 300, TimeInForce::fak, now + 60},
      {"IOC", std::nullopt, TimeInForce::fak, now + 60},
      {"fok", 5, TimeInForce::fok, now + 60},
  };
  for (const Case& c : cases) {
    PlaceOrderParams params = buy_params();
    // Blanks and a tab around the side are dropped in every row, unlike blanks around the time in
    // force.
    params.side = "  Buy\t";
    params.time_in_force = c.time_in_force;
    params.expires_in_seconds = c.expires_in;
    Result<OrderRequest> order = order_request_from(params, now);
    ASSERT_TRUE(order.has_value()) << order.error();
    EXPECT_EQ(order->time_in_force, c.expected) << c.time_in_force.value_or("absent");
    EXPECT_EQ(order->expiration, c.expiration) << c.time_in_force.value_or("absent");
    EXPECT_EQ(order->side, Side::buy);
    // One tick is 0.0025, so the price 0.1 from buy_params is 0.1 / 0.0025 = 40 ticks.
    EXPECT_EQ(order->price_ticks, 40u);
  }
}

// Sets just the members that decide an order's size and value; the rest keep their defaults. Worth
// in USDC is shares x ticks / 400, so 10 shares at 40 ticks are worth exactly 1.
OrderRequest order_of(Side side, std::uint64_t shares, std::uint64_t ticks) {
  OrderRequest order;
  order.side = side;
  order.shares = shares;
  order.price_ticks = ticks;
  return order;
}

// Both bounds are inclusive: 10 x 40 / 400 = 1 passes the minimum, and 200 x 200 / 400 = 100
// passes the limit, while 201 shares give 100.5 and fail. The minimum holds for sells too, but the
// limit does not. The share cap holds for both sides; the limit of 1e300 keeps the buy limit out
// of the last row, so the cap alone refuses it.
TEST(CheckOrderSize, LimitsAndTheirTexts) {
  struct Case {
    OrderRequest order;
    double limit;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {order_of(Side::buy, 0, 40), 100, "shares must be at least 1"},
      {order_of(Side::buy, 10, 40), 100, ""},
      {order_of(Side::buy, 9, 40), 100, "order is worth 0.9 USDC, the minimum is 1 USDC"},
      {order_of(Side::sell, 1, 200), 100, "order is worth 0.5 USDC, the minimum is 1 USDC"},
      {order_of(Side::buy, 200, 200), 100, ""},
      {order_of(Side::buy, 201, 200), 100,
       "order is worth 100.5 USDC, above the limit of 100 USDC (ZOLVA_MAX_ORDER_USD)"},
      {order_of(Side::buy, 300, 200), 100, "order is worth 150 USDC, above the limit of 100 USDC (ZOLVA_MAX_ORDER_USD)"},
      {order_of(Side::sell, 1'000'000, 399), 100, ""},
      {order_of(Side::sell, MAX_ORDER_SHARES, 399), 100, ""},
      {order_of(Side::sell, MAX_ORDER_SHARES + 1, 1), 100, "shares must be at most 18446744073709"},
      {order_of(Side::buy, MAX_ORDER_SHARES + 1, 1), 1e300, "shares must be at most 18446744073709"},
  };
  for (const Case& c : cases) {
    Result<void> checked = check_order_size(c.order, c.limit);
    // Success is turned into an empty text, so passing and refused rows share one comparison.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.order.shares << "x" << c.order.price_ticks;
  }
}

// A limit that is not a number refuses every buy as a limit of zero does, with the same text;
// infinity lets any buy through; sells never meet the limit.
TEST(CheckOrderSize, LimitsThatAreNotOrdinaryNumbers) {
  // Every ordered comparison with NaN is false, so a bare "worth is above limit" test would let
  // all buys through. The rows demand the opposite, and the text must show the limit as 0.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::string refused = "order is worth 1 USDC, above the limit of 0 USDC (ZOLVA_MAX_ORDER_USD)";
  struct Case {
    Side side;
    double limit;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {Side::buy, 0.0, refused},
      {Side::buy, nan, refused},
      {Side::buy, -nan, refused},
      {Side::buy, -5.0, "order is worth 1 USDC, above the limit of -5 USDC (ZOLVA_MAX_ORDER_USD)"},
      {Side::buy, inf, ""},
      {Side::buy, -inf, "order is worth 1 USDC, above the limit of -inf USDC (ZOLVA_MAX_ORDER_USD)"},
      {Side::sell, nan, ""},
      {Side::sell, 0.0, ""},
  };
  for (const Case& c : cases) {
    // 10 shares at 40 ticks are worth 1 USDC, just enough for the minimum, so only the limit can
    // refuse the order.
    Result<void> checked = check_order_size(order_of(c.side, 10, 40), c.limit);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.limit;
  }
  // Whatever the size of the buy.
  EXPECT_FALSE(check_order_size(order_of(Side::buy, MAX_ORDER_SHARES, 399), nan).has_value());
  EXPECT_TRUE(check_order_size(order_of(Side::buy, MAX_ORDER_SHARES, 399), inf).has_value());
}

// The full product is about 1.8e25 and would wrap in 64-bit arithmetic, so it has to be formed in
// a wider type.
TEST(OrderValue, ExactProductBeyondSixtyFourBits) {
  const OrderRequest order = order_of(Side::buy, std::numeric_limits<std::uint64_t>::max(), 399);
  // (2^64 - 1) x 399 x 2500 millionths: about 1.84e19 x 0.9975.
  EXPECT_DOUBLE_EQ(order_value_usdc(order), 18446744073709551615.0 * 399 * 2500 / 1e6);
  // 10 x 40 x 2500 is 1000000 millionths, which converts to 1.0 without rounding, so exact
  // equality is right here.
  EXPECT_EQ(order_value_usdc(order_of(Side::buy, 10, 40)), 1.0);
}

// The answer keeps the members of the given result and adds the order's own. Keys are expected in
// alphabetical order, not in the order they were added.
TEST(OrderAnswer, AddsOutcomeSharesPriceAndUsdc) {
  Json result = Json::object();
  result["orderId"] = "o-1";
  result["events"] = Json::array();
  OrderRequest order = order_of(Side::buy, 10, 40);
  order.outcome = Outcome::down;
  EXPECT_EQ(to_pretty_json(order_answer(result, order)),
            "{\n  \"events\": [],\n  \"orderId\": \"o-1\",\n  \"outcome\": \"down\",\n  \"price\": 0.1,\n"
            "  \"shares\": 10,\n  \"usdc\": 1.0\n}");
  // 35 ticks are 0.0875, but the expected text carries the rounding of the calculation. Computing
  // the price as 35 / 400.0 instead would print 0.0875 and change the answer.
  EXPECT_EQ(to_compact_json(order_answer(result, order_of(Side::sell, 40, 35))["price"]), "0.08750000000000001");
}

// The parse result is dereferenced without a check, so the text must be valid JSON.
Json record(std::string_view text) { return *parse_json(text); }

// Blanks and line feeds around an id are dropped, the prefix is optional in either case, and
// repeated ids are kept, hence a size of 3. In the refused list the 63-digit item is quoted with
// its leading blank, and "bad" after it is not mentioned.
TEST(CancelSelection, ParseOrderIdsReportsTheFirstBadItemAsWritten) {
  const std::string id(64, 'A');
  Result<std::vector<Bytes32>> ids = parse_order_ids({" 0X" + id + "\n", id, id});
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->size(), 3u);
  EXPECT_EQ(parse_order_ids({id, " " + std::string(63, 'a'), "bad"}).error(),
            " " + std::string(63, 'a') + " is not an order id");
}

// With a filter, a record is selected only if its marketId names the same market, compared by
// value: bare capitals match the prefixed lower-case filter. A record without marketId is then
// passed over. An order id with a leading blank is not selected here, although parse_order_ids
// accepts one. Odd shapes give no id rather than an error.
TEST(CancelSelection, MarketFilterAndRecordShapes) {
  const std::string order_id = "0x" + std::string(64, '1');
  const std::string market_id = std::string(64, 'B');
  Result<std::optional<Bytes32>> filter = parse_optional_market("0x" + std::string(64, 'b'));
  // Two layers are checked: the outer one says the text was valid, the inner one that a filter is
  // present. The loop below relies on both.
  ASSERT_TRUE(filter.has_value() && filter->has_value());
  struct Case {
    std::string record;
    bool with_filter;
    bool selected;
  };
  const Case cases[] = {
      {R"({"orderId":")" + order_id + R"("})", false, true},
      {R"({"orderId":")" + order_id + R"("})", true, false},
      {R"({"orderId":")" + order_id + R"(","marketId":")" + market_id + R"("})", true, true},
      {R"({"orderId":")" + order_id + R"(","marketId":"0x)" + std::string(64, 'c') + R"("})", true, false},
      {R"({"orderId":" )" + order_id + R"("})", false, false},
      {R"({"orderId":42})", false, false},
      {R"(["orderId"])", false, false},
  };
  for (const Case& c : cases) {
    const std::optional<Bytes32> id = select_cancel_id(c.with_filter ? *filter : std::nullopt, record(c.record));
    EXPECT_EQ(id.has_value(), c.selected) << c.record << (c.with_filter ? " filtered" : "");
  }
  // An absent market succeeds with no filter, whereas a blank text is a refusal that quotes the
  // blank.
  EXPECT_FALSE(parse_optional_market(std::nullopt)->has_value());
  EXPECT_EQ(parse_optional_market(" ").error(), "  is not a market address (0x + 64 hex characters)");
}

}  // namespace
}  // namespace zolva::tools
