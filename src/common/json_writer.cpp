// The JSON writers: compact and two-space indented text of Json and OrderedJson values.
// They append into one string; numbers, strings and keys are written without temporaries.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace zolva {
namespace {

using nlohmann::detail::value_t;

// Escapes needed for a byte below 0x20, '"' or '\\'; 0 for bytes that are copied as they are.
constexpr bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

// Appends the escape of one byte for which needs_escape is true. Quote, backslash and five control
// characters have two-character forms; the rest take the six-character form.
void append_escape(std::string& out, unsigned char byte) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so to_chars
  // cannot run out of room and its error code can be ignored.
  char text[24];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;
  out.append(text, end);
}

// Writes a value that is neither array nor object. Each get_ptr asks for exactly the type its case
// has matched, so the pointer is not null and nothing is copied.
template <class J>
void append_scalar(std::string& out, const J& value) {
  switch (value.type()) {
    case value_t::boolean:
      out += *value.template get_ptr<const typename J::boolean_t*>() ? "true" : "false";
      return;
    case value_t::number_integer:
      append_integer(out, *value.template get_ptr<const typename J::number_integer_t*>());
      return;
    case value_t::number_unsigned:
      append_integer(out, *value.template get_ptr<const typename J::number_unsigned_t*>());
      return;
    case value_t::number_float:
      append_json_number(out, *value.template get_ptr<const typename J::number_float_t*>());
      return;
    case value_t::string:
      append_json_string(out, *value.template get_ptr<const typename J::string_t*>());
      return;
    default:  // null, and the discarded and binary values that have no JSON text
      out += "null";
      return;
  }
}

// Writes a value without any blanks, calling itself for elements and members, for example
// {"a":[1,2]}. One template serves both JSON types, and members come out in the order their
// container iterates. Stack use grows with nesting, and no depth limit is checked here.
template <class J>
void append_compact(std::string& out, const J& value) {
  switch (value.type()) {
    case value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const J& element : *value.template get_ptr<const typename J::array_t*>()) {
        // The comma goes before every element but the first, so none trails and an empty array
        // comes out as [].
        if (!first) out.push_back(',');
        first = false;
        append_compact(out, element);
      }
      out.push_back(']');
      return;
    }
    case value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : *value.template get_ptr<const typename J::object_t*>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_compact(out, member);
      }
      out.push_back('}');
      return;
    }
    default:
      append_scalar(out, value);
      return;
  }
}

void append_line_break(std::string& out, std::size_t depth) {
  out.push_back('\n');
  out.append(depth * 2, ' ');
}

// The caller has already placed the cursor, so the value starts where the text ends. `depth` is
// the level of the line holding the opening bracket: children are indented by depth + 1 and the
// closing bracket by depth. At depth 1 that means four spaces and two.
void append_pretty(std::string& out, const Json& value, std::size_t depth) {
  switch (value.type()) {
    case value_t::array: {
      const auto& elements = *value.get_ptr<const Json::array_t*>();
      // Empty containers return early; the code below would otherwise put a line break between the
      // brackets.
      if (elements.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const Json& element : elements) {
        if (!first) out.push_back(',');
        first = false;
        append_line_break(out, depth + 1);
        append_pretty(out, element, depth + 1);
      }
      append_line_break(out, depth);
      out.push_back(']');
      return;
    }
    case value_t::object: {
      const auto& members = *value.get_ptr<const Json::object_t*>();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : members) {
        if (!first) out.push_back(',');
        first = false;
        append_line_break(out, depth + 1);
        append_json_string(out, key);
        out += ": ";
        append_pretty(out, member, depth + 1);
      }
      append_line_break(out, depth);
      out.push_back('}');
      return;
    }
    default:
      append_scalar(out, value);
      return;
  }
}

// A starting reserve only, to save early reallocations; longer text still grows the string.
constexpr std::size_t initial_capacity(bool is_container) { return is_container ? 256 : 32; }

}  // namespace

// Copies stretches of ordinary bytes in one append and stops only at bytes that need an escape.
// Bytes from 0x80 up pass through unchanged, so UTF-8 text is kept but not validated.
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* run_start = text.data();
  const char* const end = text.data() + text.size();
  for (const char* cursor = run_start; cursor != end; ++cursor) {
    const auto byte = static_cast<unsigned char>(*cursor);
    if (!needs_escape(byte)) continue;
    // Flush what precedes the escaped byte, then restart after it: for a"b this appends a, then
    // the escaped quote, and leaves b for the final append.
    out.append(run_start, cursor);
    append_escape(out, byte);
    run_start = cursor + 1;
  }
  // Writes the remaining tail, which is the whole text when nothing was escaped.
  out.append(run_start, end);
  out.push_back('"');
}

// Both overloads add to the end of `out` and keep what it already holds.
void append_compact_json(std::string& out, const Json& value) { append_compact(out, value); }
void append_compact_json(std::string& out, const OrderedJson& value) { append_compact(out, value); }

std::string to_compact_json(const Json& value) {
  std::string out;
  out.reserve(initial_capacity(value.is_structured()));
  append_compact(out, value);
  return out;
}

std::string to_compact_json(const OrderedJson& value) {
  std::string out;
  out.reserve(initial_capacity(value.is_structured()));
  append_compact(out, value);
  return out;
}

// Starts at level 0 and adds no line break at the end. The doubled reserve, 512 bytes for a
// container, leaves room for the indentation.
std::string to_pretty_json(const Json& value) {
  std::string out;
  out.reserve(initial_capacity(value.is_structured()) * 2);
  append_pretty(out, value, 0);
  return out;
}

}  // namespace zolva
