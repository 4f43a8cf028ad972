// Reading JSON text into Json and OrderedJson values.
#include <exception>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "json/json_reader.hpp"

namespace zolva {
namespace {

// Each value takes at least one byte of text, so a budget of the largest std::size_t cannot run
// out.
constexpr std::size_t unlimited = static_cast<std::size_t>(-1);

// Malformed text comes back from the reader as a failed Result; only exceptions are turned into
// one here, so callers see failure in a single form.
template <class J>
Result<J> read_value(std::string_view text, std::size_t max_values) {
  try {
    return json_reader::JsonReader<J>(text, max_values).read();
  } catch (const std::exception& error) {  // running out of memory while building the value
    return fail(std::string("cannot read JSON: ") + error.what());
  }
}

}  // namespace

Result<Json> parse_json(std::string_view text) { return read_value<Json>(text, unlimited); }

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  return read_value<OrderedJson>(text, unlimited);
}

// The outer container counts too: with a budget of 2, "[1,2]" is refused at the 2, in column 4.
Result<Json> parse_json(std::string_view text, std::size_t max_values) {
  return read_value<Json>(text, max_values);
}

Result<OrderedJson> parse_ordered_json(std::string_view text, std::size_t max_values) {
  return read_value<OrderedJson>(text, max_values);
}

}  // namespace zolva
