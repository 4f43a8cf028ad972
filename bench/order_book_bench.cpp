// The CPU work of one get_order_book call outside its two requests: reading the book and the
// prices, converting the levels, and writing the indented answer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>

#include "json/json.hpp"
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

// Both readers build the same values, and freeing them (much of the two figures above)
// costs the same. The three below time reading and freeing apart, by the clock around each.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ParseBookNotFreed(benchmark::State& state) {
  const std::string book = book_text();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto value = zolva::parse_json(book);
    benchmark::DoNotOptimize(value);
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(ParseBookNotFreed)->UseManualTime();

void NlohmannParseNotFreed(benchmark::State& state) {
  const std::string book = book_text();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto value = nlohmann::json::parse(book);
    benchmark::DoNotOptimize(value);
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(NlohmannParseNotFreed)->UseManualTime();

void FreeBook(benchmark::State& state) {
  const std::string book = book_text();
  for (auto _ : state) {
    auto value = zolva::parse_json(book);
    const auto start = std::chrono::steady_clock::now();
    zolva::Json().swap(*value);
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(FreeBook)->UseManualTime();

void PrettyOnly(benchmark::State& state) {
  auto parsed_book = zolva::parse_json(book_text());
  auto parsed_prices = zolva::parse_json(prices_text);
  const zolva::Json answer = zolva::tools::order_book_answer(
      zolva::Outcome::up, std::move(*parsed_book), std::move(*parsed_prices));
  for (auto _ : state) benchmark::DoNotOptimize(zolva::to_pretty_json(answer));
}
BENCHMARK(PrettyOnly);

}  // namespace
