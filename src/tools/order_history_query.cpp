/*
 * Turns the history filters into one query text: each filter that is present is checked and
 * appended to a list as name=value, and the list is joined at the end. Markets are parsed before
 * the rest because both the market and the outcome items are built from them. The first bad filter
 * ends the work, so no partial query is returned.
 */
#include "tools/order_history_query.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "common/text.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {
namespace {

// Upper case and spaces need no place here, since clean_status has already lowered the one and
// removed the other.
bool is_status_char(char c) { return (c >= 'a' && c <= 'z') || c == ',' || c == '_'; }

bool is_cursor_char(char c) { return is_ascii_digit(c) || c == '_'; }

// Spaces (U+0020 only) removed wherever they stand, then ASCII lower case.
std::string clean_status(std::string_view text) {
  std::string without_spaces;
  std::copy_if(text.begin(), text.end(), std::back_inserter(without_spaces),
               [](char c) { return c != ' '; });
  return ascii_lower(without_spaces);
}

}  // namespace

// An empty text or a trailing comma still hands an empty piece to parse_market_id, so a successful
// result holds at least one market. Duplicates are kept.
Result<std::vector<Bytes32>> parse_market_list(std::string_view text) {
  std::vector<Bytes32> markets;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    Result<Bytes32> market = parse_market_id(piece);
    if (!market) return fail(std::move(market.error()));
    markets.push_back(*market);
    // Must come before remove_prefix: with no comma left, npos + 1 wraps to 0, nothing would be
    // removed and the loop would read the same piece forever.
    if (comma == std::string_view::npos) return markets;
    text.remove_prefix(comma + 1);
  }
}

std::vector<std::string> outcome_id_list(std::span<const Bytes32> markets, Outcome outcome) {
  std::vector<std::string> ids;
  ids.reserve(markets.size());
  for (const Bytes32& market : markets) ids.push_back(outcome_id_text(market, outcome));
  return ids;
}

Result<std::string> order_history_query(const OrderHistoryParams& params) {
  std::vector<Bytes32> markets;
  if (params.market) {
    Result<std::vector<Bytes32>> parsed = parse_market_list(*params.market);
    if (!parsed) return fail(std::move(parsed.error()));
    markets = std::move(*parsed);
  }

  std::vector<std::string> items;
  items.push_back(fmt::format(
      "limit={}", clamp_limit(params.limit, order_history_default_limit, order_history_max_limit)));

  // The ids are written back from the parsed bytes, so the caller's spacing around them does not
  // reach the query.
  if (!markets.empty()) {
    std::vector<std::string> ids;
    for (const Bytes32& market : markets) ids.push_back(to_0x_hex(market));
    items.push_back("market=" + fmt::to_string(fmt::join(ids, ",")));
  }

  if (params.outcome) {
    // Tested before the outcome itself, so a malformed outcome without markets gets this text.
    if (markets.empty()) return fail("outcome needs market");
    Result<Outcome> outcome = parse_outcome(params.outcome);
    if (!outcome) return fail(std::move(outcome.error()));
    items.push_back("outcome=" + fmt::to_string(fmt::join(outcome_id_list(markets, *outcome), ",")));
  }

  if (params.side) {
    const std::string side = ascii_lower(trim_white_space(*params.side));
    if (side != "buy" && side != "sell") return fail("side must be buy or sell");
    items.push_back("side=" + side);
  }

  // "Settled, Filled" becomes "settled,filled" and passes; a digit or hyphen is refused. Only
  // characters are checked, not whether the status exists.
  if (params.status) {
    const std::string status = clean_status(*params.status);
    if (!std::all_of(status.begin(), status.end(), is_status_char)) {
      return fail(fmt::format("bad status {}", status));
    }
    items.push_back("status=" + status);
  }

  if (params.from) items.push_back(fmt::format("from={}", *params.from));
  if (params.to) items.push_back(fmt::format("to={}", *params.to));

  // Unlike side and status, the cursor is not cleaned first, so even a leading space is refused.
  if (params.cursor) {
    const std::string& cursor = *params.cursor;
    if (!std::all_of(cursor.begin(), cursor.end(), is_cursor_char)) {
      return fail(fmt::format("bad cursor {}", cursor));
    }
    items.push_back("cursor=" + cursor);
  }

  // Compares the value, not mere presence: a plain test of the optional would send events=true for
  // an explicit false.
  if (params.events == true) items.push_back("events=true");

  return fmt::to_string(fmt::join(items, "&"));
}

}  // namespace zolva::tools
