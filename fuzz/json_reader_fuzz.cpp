// The JSON reader on any bytes: it must never crash, recurse without bound or leak, a value it
// reads must survive writing and reading again unchanged, and a value budget must only ever
// refuse, never change what is read. The bounded indented writer must write exactly the text of
// the unbounded one when given its length, and nothing when given one byte less.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto sorted = zolva::parse_json(text);
  const auto ordered = zolva::parse_ordered_json(text);
  if (sorted.has_value() != ordered.has_value()) std::abort();
  const auto budgeted = zolva::parse_json(text, 64);
  if (budgeted && (!sorted || *budgeted != *sorted)) std::abort();
  if (sorted) {
    const auto again = zolva::parse_json(zolva::to_compact_json(*sorted));
    if (!again || zolva::to_compact_json(*again) != zolva::to_compact_json(*sorted)) std::abort();
    // Deep documents indent to many times their size; the writers are compared up to 64 KiB.
    constexpr std::size_t pretty_limit = 64 * 1024;
    if (zolva::pretty_json_size(*sorted, 0, pretty_limit) <= pretty_limit) {
      const std::string pretty = zolva::to_pretty_json(*sorted);
      std::string within = "x";
      if (!zolva::append_pretty_json_within(within, *sorted, 1 + pretty.size())) std::abort();
      if (within != "x" + pretty) std::abort();
      std::string short_of_it = "x";
      if (zolva::append_pretty_json_within(short_of_it, *sorted, pretty.size())) std::abort();
      if (short_of_it != "x") std::abort();
    }
  }
  return 0;
}
