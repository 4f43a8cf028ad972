#include "tools/order_book_tool.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "clob/exchange_requests.hpp"
#include "common/decimal_number.hpp"
#include "common/form_urlencoded.hpp"
#include "main/mcp_server.hpp"
#include "tools/handlers.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

namespace {

constexpr double millionths_per_token = 1000000.0;

// Takes what it needs out of `level`; the level is dropped afterwards.
Json convert_level(Json& level) {
  Json price = nullptr;
  double size = 0.0;
  if (level.is_object()) {
    if (const auto found = level.find("price"); found != level.end()) {
      price = std::move(*found);
    }
    if (const auto found = level.find("size"); found != level.end() && found->is_string()) {
      size = parse_decimal_number(found->get_ref<const std::string&>()).value_or(0.0);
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
