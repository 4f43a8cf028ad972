#include "tools/order_book_tool.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "clob/exchange_requests.hpp"
#include "clob/order_request.hpp"
#include "common/decimal_number.hpp"
#include "mcp/mcp_server.hpp"
#include "net/form_urlencoded.hpp"
#include "tools/handlers.hpp"
#include "tools/tool_args.hpp"

namespace zolva::tools {

namespace {

// Whole tokens for a "size" member; 0 when it is missing, not a string or not a number.
double size_in_tokens(const Json* size) {
  double millionths = 0.0;
  if (size != nullptr && size->is_string()) {
    millionths = parse_decimal_number(size->get_ref<const std::string&>()).value_or(0.0);
  }
  return millionths / static_cast<double>(TOKEN_UNITS);
}

Json tokens_value(double tokens) { return std::isfinite(tokens) ? Json(tokens) : Json(nullptr); }

// Turns one level into {"price", "tokens"} in place. An object level keeps its own storage: the
// price member stays where it is and the size member's node becomes the tokens member.
void convert_level(Json& level) {
  if (!level.is_object()) {
    level = Json::object({{"price", nullptr}, {"tokens", 0.0}});  // no size: zero tokens
    return;
  }
  auto& members = level.get_ref<Json::object_t&>();
  const auto size = members.find("size");
  const double tokens = size_in_tokens(size == members.end() ? nullptr : &size->second);
  auto price = members.extract("price");
  auto reused = size == members.end() ? Json::object_t::node_type() : members.extract(size);
  members.clear();
  if (price.empty()) {
    members.emplace("price", nullptr);
  } else {
    members.insert(std::move(price));
  }
  if (reused.empty()) {
    members.emplace("tokens", tokens_value(tokens));
  } else {
    reused.key() = "tokens";
    reused.mapped() = tokens_value(tokens);
    members.insert(std::move(reused));
  }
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
  for (Json& level : levels) convert_level(level);
  return Json(std::move(levels));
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
  auto prices = co_await exchange_get(server.clob, "/v1/prices", query);
  if (!prices) {
    co_return fail(std::move(prices.error()));
  }
  co_return answer_json(order_book_answer(*outcome, std::move(*book), std::move(*prices)));
}

}  // namespace zolva::tools
