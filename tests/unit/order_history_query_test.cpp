// The query text of get_order_history: every filter's cleaning, its refusal texts, the order of
// the items and the order in which the filters are checked.
#include <gtest/gtest.h>

#include <string>

#include "tools/order_history_query.hpp"

namespace zolva::tools {
namespace {

// Appends the text to itself, so 31 rounds of a two-digit pair give 62 hex digits. The ids below
// add a two-digit tail to reach the 64 digits a market address must have; a different count would
// turn every case that uses them into a refusal.
std::string repeat(std::string_view pair, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += pair;
  return out;
}

// Market ids as a caller might write them (upper case; no prefix), and as the query carries them.
const std::string kMarketA = "0X" + repeat("AB", 31) + "01";
// Bare lower-case digits, while kMarketA has a 0X prefix and capitals. Between them the two ids
// cover both prefix forms and both letter cases.
const std::string kMarketB = repeat("cd", 31) + "02";
const std::string kIdA = "0x" + repeat("ab", 31) + "01";
const std::string kIdB = "0x" + repeat("cd", 31) + "02";
// Outcome token ids, Keccak-256 of market id and outcome byte, computed independently.
const std::string kUpA = "0x204fc64487d5fa61252696119fe132b6c6cef78cb2c2a880200744b4c1d92c16";
// Belongs to kIdA as kUpA does. Swapping an up id with a down id, or the ids of the two markets,
// would make the outcome cases fail, since all four values differ.
const std::string kDownA = "0x9fa05e3d605512426d8a7e1151252ef350414724a630f4caa41b646ee55cf56e";
const std::string kUpB = "0xfd29b159d7185c36eed5dd3fad5f76bba3eec1395b9871ddd60d0a7f4c119655";
const std::string kDownB = "0x33b229e4de13ad88e9990cc65d5ea0c77923d80b18cb6a7aa4f839b3eb3a9d13";
// Begins with a space because the refused piece is put directly in front of it. For an empty piece
// nothing comes before the space, so the constant alone is the whole expected text.
const std::string kNotMarket = " is not a market address (0x + 64 hex characters)";

// An empty error selects the success branch in run(), so a refusal case must set error. Its query
// member is then never compared and stays empty.
struct Case {
  const char* what;
  OrderHistoryParams params;
  std::string query;  // expected query text, when no error
  std::string error;  // expected error text, when set
};

// Starts from default parameters, so a filter the lambda doesn't touch counts as absent. It
// returns the finished record, which lets a table row build its parameters in one expression.
OrderHistoryParams with(auto&& change) {
  OrderHistoryParams params;
  change(params);
  return params;
}

// Each row is built into a query and compared as a whole string, so an extra, missing or misplaced
// item fails as surely as a wrong value.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the row's name to any failure below; otherwise all rows would report the same source
    // line.
    SCOPED_TRACE(c.what);
    const Result<std::string> query = order_history_query(c.params);
    if (c.error.empty()) {
      // ASSERT leaves run() at once, because reading the query of a refused row would be invalid.
      // The remaining rows of that table are then not run.
      ASSERT_TRUE(query.has_value()) << query.error();
      EXPECT_EQ(*query, c.query);
    } else {
      ASSERT_FALSE(query.has_value()) << *query;
      EXPECT_EQ(query.error(), c.error);
    }
  }
}

// An absent limit becomes 50, and a given one is forced into 1 to 500 instead of being refused: 0
// becomes 1, 501 becomes 500, and so does the largest 32-bit value.
TEST(OrderHistoryQuery, LimitIsAlwaysFirstAndClamped) {
  run({
      {"no arguments", {}, "limit=50", ""},
      {"limit 0", with([](auto& p) { p.limit = 0; }), "limit=1", ""},
      {"limit 7", with([](auto& p) { p.limit = 7; }), "limit=7", ""},
      {"limit 500", with([](auto& p) { p.limit = 500; }), "limit=500", ""},
      {"limit 501", with([](auto& p) { p.limit = 501; }), "limit=500", ""},
      {"limit max", with([](auto& p) { p.limit = 4294967295u; }), "limit=500", ""},
  });
}

// The text is cut before any cleaning, so an empty text is one empty piece and a trailing comma
// adds another; both are refused. Blanks around a good piece are dropped, and duplicates stay. A
// refusal quotes the piece with its blanks: the list ending in ", 0x12 ,zz" reports " 0x12 " and
// never gets to zz.
TEST(OrderHistoryQuery, MarketListIsCutAtCommasAndEachPieceChecked) {
  run({
      {"two markets, upper case and no prefix",
       with([](auto& p) { p.market = kMarketA + "," + kMarketB; }),
       "limit=50&market=" + kIdA + "," + kIdB, ""},
      {"the same market twice with blanks around the comma",
       with([](auto& p) { p.market = " " + kMarketA + " , " + kMarketA; }),
       "limit=50&market=" + kIdA + "," + kIdA, ""},
      {"trailing comma", with([](auto& p) { p.market = kMarketA + ","; }), "", kNotMarket},
      {"leading comma", with([](auto& p) { p.market = "," + kMarketA; }), "", kNotMarket},
      {"doubled comma", with([](auto& p) { p.market = kMarketA + ",," + kMarketB; }), "", kNotMarket},
      {"empty market text", with([](auto& p) { p.market = ""; }), "", kNotMarket},
      {"blank piece", with([](auto& p) { p.market = kMarketA + ", \t"; }), "", " \t" + kNotMarket},
      {"first bad piece wins, as cut",
       with([](auto& p) { p.market = kMarketA + ", 0x12 ,zz"; }), "", " 0x12 " + kNotMarket},
      {"63 digits", with([](auto& p) { p.market = kIdA.substr(0, 65); }), "",
       kIdA.substr(0, 65) + kNotMarket},
  });
}

// One token id is produced per market, in the order of the market list, so reversing the markets
// reverses the ids. "Yes" counts as up. The need for a market is checked before the word itself,
// and an unknown word is quoted trimmed and in lower case.
TEST(OrderHistoryQuery, OutcomeNeedsMarketsAndFollowsTheirOrder) {
  run({
      {"yes with two markets",
       with([](auto& p) {
         p.market = kMarketA + "," + kMarketB;
         p.outcome = "Yes";
       }),
       "limit=50&market=" + kIdA + "," + kIdB + "&outcome=" + kUpA + "," + kUpB, ""},
      {"down with two markets in the other order",
       with([](auto& p) {
         p.market = kMarketB + "," + kMarketA;
         p.outcome = " down ";
       }),
       "limit=50&market=" + kIdB + "," + kIdA + "&outcome=" + kDownB + "," + kDownA, ""},
      {"outcome without market", with([](auto& p) { p.outcome = "up"; }), "",
       "outcome needs market"},
      {"malformed outcome without market", with([](auto& p) { p.outcome = "sideways"; }), "",
       "outcome needs market"},
      {"malformed outcome with market",
       with([](auto& p) {
         p.market = kMarketA;
         p.outcome = " Sideways ";
       }),
       "", "unknown outcome sideways: use up or down"},
  });
}

// Each filter is cleaned differently. Side is trimmed and lower-cased, then must be a whole word.
// Status loses its spaces everywhere and is lower-cased, so "Filled 2" is refused as "filled2",
// while a tab stays and is refused. Cursor is not cleaned at all, so one trailing blank fails. An
// empty status or cursor still adds its key, but an empty side is refused.
TEST(OrderHistoryQuery, SideStatusAndCursorAdmitOnlySafeCharacters) {
  run({
      {"side sell in capitals with blanks", with([](auto& p) { p.side = " SELL "; }),
       "limit=50&side=sell", ""},
      {"side b", with([](auto& p) { p.side = "b"; }), "", "side must be buy or sell"},
      {"side empty", with([](auto& p) { p.side = ""; }), "", "side must be buy or sell"},
      {"side with a query inside", with([](auto& p) { p.side = "buy&limit=500"; }), "",
       "side must be buy or sell"},
      {"status words", with([](auto& p) { p.status = "Pending_Settlement, Filled"; }),
       "limit=50&status=pending_settlement,filled", ""},
      {"status semicolon", with([](auto& p) { p.status = "filled;cancelled"; }), "",
       "bad status filled;cancelled"},
      {"status digit after a space", with([](auto& p) { p.status = "Filled 2"; }), "",
       "bad status filled2"},
      {"status tab stays and fails", with([](auto& p) { p.status = "filled\tcancelled"; }), "",
       "bad status filled\tcancelled"},
      {"status query smuggling", with([](auto& p) { p.status = "open&limit=500"; }), "",
       "bad status open&limit=500"},
      {"status percent escape", with([](auto& p) { p.status = "%26"; }), "", "bad status %26"},
      {"status non-ASCII letter", with([](auto& p) { p.status = "Fïlled"; }), "",
       "bad status fïlled"},
      {"status empty", with([](auto& p) { p.status = ""; }), "limit=50&status=", ""},
      {"status only spaces", with([](auto& p) { p.status = "   "; }), "limit=50&status=", ""},
      {"cursor digits and underscore", with([](auto& p) { p.cursor = "1700000000_42"; }),
       "limit=50&cursor=1700000000_42", ""},
      {"cursor trailing blank", with([](auto& p) { p.cursor = "42 "; }), "", "bad cursor 42 "},
      {"cursor query smuggling", with([](auto& p) { p.cursor = "1&limit=500"; }), "",
       "bad cursor 1&limit=500"},
      {"cursor letters", with([](auto& p) { p.cursor = "abc"; }), "", "bad cursor abc"},
      {"cursor empty", with([](auto& p) { p.cursor = ""; }), "limit=50&cursor=", ""},
  });
}

TEST(OrderHistoryQuery, TimesEventsAndTheFullItemOrder) {
  run({
      {"from and to", with([](auto& p) {
         // Zero is a given value, so from=0 must appear; only an absent time is left out. The
         // other end is the largest 64-bit number, written out with every digit.
         p.from = 0;
         p.to = 18446744073709551615u;
       }),
       "limit=50&from=0&to=18446744073709551615", ""},
      {"events false adds nothing", with([](auto& p) { p.events = false; }), "limit=50", ""},
      {"events true", with([](auto& p) { p.events = true; }), "limit=50&events=true", ""},
      {"every filter, in the fixed order",
       with([](auto& p) {
         // The members are set in the reverse of the expected item order. The record keeps no
         // trace of that, so the order of the items comes from the query builder alone.
         p.events = true;
         p.cursor = "9_1";
         p.to = 2000;
         p.from = 1000;
         p.status = "Filled, Cancelled";
         p.side = " Buy";
         p.outcome = "Yes";
         p.market = kMarketA + ", " + kMarketB;
         p.limit = 20;
       }),
       "limit=20&market=" + kIdA + "," + kIdB + "&outcome=" + kUpA + "," + kUpB +
           "&side=buy&status=filled,cancelled&from=1000&to=2000&cursor=9_1&events=true",
       ""},
  });
}

// Every row breaks two filters and expects only the earlier one's text. Together the rows fix the
// order market, outcome, side, status, cursor.
TEST(OrderHistoryQuery, TheFirstFailingFilterDecides) {
  run({
      {"market before outcome", with([](auto& p) {
         p.market = "x";
         p.outcome = "sideways";
       }),
       "", "x" + kNotMarket},
      {"market before side", with([](auto& p) {
         p.market = "x";
         p.side = "b";
       }),
       "", "x" + kNotMarket},
      {"outcome before side", with([](auto& p) {
         // The word "up" is valid here; what fails is the absent market, and that still comes
         // before the bad side.
         p.outcome = "up";
         p.side = "b";
       }),
       "", "outcome needs market"},
      {"side before status", with([](auto& p) {
         p.side = "b";
         p.status = ";";
       }),
       "", "side must be buy or sell"},
      {"status before cursor", with([](auto& p) {
         p.status = ";";
         p.cursor = "x";
       }),
       "", "bad status ;"},
  });
}

}  // namespace
}  // namespace zolva::tools
