// Writing a ~15 KB answer-sized document, compact and indented (unbounded, and bounded as tool
// answers are).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "json/json.hpp"

namespace {

// Prices run from 0.0025 at i = 0 to 0.2 at i = 79, so the writers meet fractions, negative
// numbers, large integers and nulls. The quotes and newline in each note make them take the
// escaping path too.
zolva::Json sample_document() {
  zolva::Json trades = zolva::Json::array();
  for (int i = 0; i < 80; ++i) {
    // The braces become an object because each inner pair starts with a string.
    trades.push_back({{"market", "0x5a1a0c8e2f3b4d6e7f8091a2b3c4d5e6f7a8b9c05a1a0c8e2f3b4d6e7f8091a2"},
                      {"outcome", i % 2 == 0 ? "up" : "down"},
                      {"price", 0.0025 * (i + 1)},
                      {"shares", static_cast<std::uint64_t>(i) * 1'000'000},
                      {"pnl", -0.125 * i},
                      {"timestamp", 1'760'000'000'000 + i},
                      {"note", "trade \"" + std::to_string(i) + "\"\n"}});
  }
  // The count is written by hand and must follow the loop bound above.
  return {{"trades", trades}, {"next_cursor", nullptr}, {"count", 80}};
}

void BM_ToCompactJson(benchmark::State& state) {
  const zolva::Json document = sample_document();
  for (auto _ : state) benchmark::DoNotOptimize(zolva::to_compact_json(document));
  // This extra write runs after the timed loop, so it adds nothing to the measured time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(zolva::to_compact_json(document).size()));
}
BENCHMARK(BM_ToCompactJson);

void BM_ToPrettyJson(benchmark::State& state) {
  const zolva::Json document = sample_document();
  for (auto _ : state) benchmark::DoNotOptimize(zolva::to_pretty_json(document));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(zolva::to_pretty_json(document).size()));
}
BENCHMARK(BM_ToPrettyJson);

// The bounded form that tool answers are written with: counted first, then written once.
void BM_PrettyJsonWithin(benchmark::State& state) {
  const zolva::Json document = sample_document();
  for (auto _ : state) {
    // A fresh string each time: the limit covers what the string already holds, so one kept across
    // iterations would fill up to 32 MiB and be refused.
    std::string out;
    benchmark::DoNotOptimize(zolva::append_pretty_json_within(out, document, std::size_t{32} << 20));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(zolva::to_pretty_json(document).size()));
}
BENCHMARK(BM_PrettyJsonWithin);

void BM_NlohmannDump(benchmark::State& state) {
  const zolva::Json document = sample_document();
  // Without an indent argument dump() writes compact text, so this compares with BM_ToCompactJson.
  for (auto _ : state) benchmark::DoNotOptimize(document.dump());
}
BENCHMARK(BM_NlohmannDump);

}  // namespace
