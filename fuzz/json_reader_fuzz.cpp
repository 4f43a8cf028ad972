// The JSON reader on any bytes: it must never crash, recurse without bound or leak, a value it
// reads must survive writing and reading again unchanged, and a value budget must only ever
// refuse, never change what is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  }
  return 0;
}
