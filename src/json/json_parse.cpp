// Reading JSON text into Json and OrderedJson values.
#include <exception>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "json/json_reader.hpp"

namespace zolva {
namespace {

template <class J>
Result<J> read_value(std::string_view text) {
  try {
    return json_reader::JsonReader<J>(text).read();
  } catch (const std::exception& error) {  // running out of memory while building the value
    return fail(std::string("cannot read JSON: ") + error.what());
  }
}

}  // namespace

Result<Json> parse_json(std::string_view text) { return read_value<Json>(text); }

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  return read_value<OrderedJson>(text);
}

}  // namespace zolva
