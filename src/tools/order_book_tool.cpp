#include "tools/order_book_tool.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "clob/exchange_requests.hpp"
#include "common/form_urlencoded.hpp"
#include "common/text.hpp"
#include "main/mcp_server.hpp"
#include "tools/handlers.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

namespace {

constexpr double millionths_per_token = 1000000.0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when `text` is digits with an optional fraction and an optional exponent, with at least
// one digit in the mantissa ("1", "1.", ".5", "2.5e-3"; not ".", "e5" or "0x1p3").
bool is_decimal_number(std::string_view text) {
  std::size_t pos = 0;
  std::size_t mantissa_digits = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    ++pos;
    ++mantissa_digits;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) {
      ++pos;
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) {
    return false;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      ++pos;
    }
    std::size_t exponent_digits = 0;
    while (pos < text.size() && is_digit(text[pos])) {
      ++pos;
      ++exponent_digits;
    }
    if (exponent_digits == 0) {
      return false;
    }
  }
  return pos == text.size();
}

// A whole text read as a decimal floating-point number: optional sign, then a decimal number or
// one of the words inf, infinity and nan in any letter case. No blanks anywhere.
std::optional<double> parse_decimal_float(std::string_view text) {
  std::string_view body = text;
  const bool negative = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    body.remove_prefix(1);
  }
  const std::string word = ascii_lower(body);
  if (word == "inf" || word == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (word == "nan") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (!is_decimal_number(body)) {
    return std::nullopt;
  }
  // The text is now plain ASCII decimal syntax, which strtod reads with correct rounding,
  // overflowing to infinity and underflowing to zero. The process never changes its C locale,
  // so the decimal point is ".".
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

// Takes what it needs out of `level`; the level is dropped afterwards.
Json convert_level(Json& level) {
  Json price = nullptr;
  double size = 0.0;
  if (level.is_object()) {
    if (const auto found = level.find("price"); found != level.end()) {
      price = std::move(*found);
    }
    if (const auto found = level.find("size"); found != level.end() && found->is_string()) {
      size = parse_decimal_float(found->get_ref<const std::string&>()).value_or(0.0);
    }
  }
  const double tokens = size / millionths_per_token;
  Json converted = Json::object();
  converted["price"] = std::move(price);
  converted["tokens"] = std::isfinite(tokens) ? Json(tokens) : Json(nullptr);
  return converted;
}

// The member `key` of an object moved out of it; null when `value` is no object or lacks it.
Json take_member(Json& value, const char* key) {
  if (value.is_object()) {
    if (const auto found = value.find(key); found != value.end()) {
      return std::move(*found);
    }
  }
  return nullptr;
}

Json converted_side(Json& book, const char* key) {
  Json side = take_member(book, key);
  if (!side.is_array()) {
    return nullptr;
  }
  return convert_book_levels(std::move(side.get_ref<Json::array_t&>()));
}

}  // namespace

Json convert_book_levels(Json::array_t levels) {
  Json::array_t converted;
  converted.reserve(levels.size());
  for (Json& level : levels) {
    converted.push_back(convert_level(level));
  }
  return Json(std::move(converted));
}

Json order_book_answer(Outcome outcome, Json book, Json prices) {
  Json answer = Json::object();
  answer["outcome"] = std::string(outcome_name(outcome));
  answer["best_bid"] = take_member(prices, "best_bid");
  answer["best_ask"] = take_member(prices, "best_ask");
  answer["mid"] = take_member(prices, "mid");
  answer["bids"] = converted_side(book, "bids");
  answer["asks"] = converted_side(book, "asks");
  return answer;
}

ToolAnswer get_order_book(const McpServer& server, OrderBookParams params) {
  const auto market_id = parse_market_id(params.market);
  if (!market_id) {
    co_return fail(market_id.error());
  }
  const auto outcome = parse_outcome(params.outcome);
  if (!outcome) {
    co_return fail(outcome.error());
  }
  QueryPairs query;
  query.emplace_back("asset_id", outcome_id_text(*market_id, *outcome));
  // The book first; the prices are asked for only once the book has arrived.
  auto book = co_await exchange_get(server.clob, "/v1/book", query);
  if (!book) {
    co_return fail(std::move(book.error()));
  }
  auto prices = co_await exchange_get(server.clob, "/v1/prices", std::move(query));
  if (!prices) {
    co_return fail(std::move(prices.error()));
  }
  co_return to_pretty_json(order_book_answer(*outcome, std::move(*book), std::move(*prices)));
}

}  // namespace zolva::tools
