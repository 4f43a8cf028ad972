// The CPU work of one get_order_book call outside its two requests: reading the book and the
// prices, converting the levels, and writing the indented answer.
#include <benchmark/benchmark.h>

#include <string>

#include "common/json.hpp"
#include "tools/order_book_tool.hpp"

namespace {

// Ten levels a side, as the order service writes them.
std::string book_text() {
  std::string text = R"({"bids":[)";
  for (int i = 0; i < 10; ++i) {
    if (i != 0) text += ',';
    text += R"({"price":"0.)" + std::to_string(5000 - 25 * i) + R"(","size":")" +
            std::to_string((i + 1) * 1250000) + R"("})";
  }
  text += R"(],"asks":[)";
  for (int i = 0; i < 10; ++i) {
    if (i != 0) text += ',';
    text += R"({"price":"0.)" + std::to_string(5025 + 25 * i) + R"(","size":")" +
            std::to_string((i + 1) * 1250000) + R"("})";
  }
  return text + "]}";
}

const std::string prices_text = R"({"best_bid":"0.5000","best_ask":"0.5025","mid":"0.50125"})";

void ParseBook(benchmark::State& state) {
  const std::string book = book_text();
  for (auto _ : state) benchmark::DoNotOptimize(zolva::parse_json(book));
}
BENCHMARK(ParseBook);

void WholeAnswer(benchmark::State& state) {
  const std::string book = book_text();
  for (auto _ : state) {
    auto parsed_book = zolva::parse_json(book);
    auto parsed_prices = zolva::parse_json(prices_text);
    const std::string answer = zolva::to_pretty_json(zolva::tools::order_book_answer(
        zolva::Outcome::up, std::move(*parsed_book), std::move(*parsed_prices)));
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(WholeAnswer);

// nlohmann's own reader on the same text: what parse_json adds to it.
void NlohmannParseOnly(benchmark::State& state) {
  const std::string book = book_text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(book));
}
BENCHMARK(NlohmannParseOnly);

void PrettyOnly(benchmark::State& state) {
  auto parsed_book = zolva::parse_json(book_text());
  auto parsed_prices = zolva::parse_json(prices_text);
  const zolva::Json answer = zolva::tools::order_book_answer(
      zolva::Outcome::up, std::move(*parsed_book), std::move(*parsed_prices));
  for (auto _ : state) benchmark::DoNotOptimize(zolva::to_pretty_json(answer));
}
BENCHMARK(PrettyOnly);

}  // namespace
