// The JSON writers: compact and two-space indented text of Json and OrderedJson values.
// They append into one string; numbers, strings and keys are written without temporaries.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/hex.hpp"
#include "json/json.hpp"

namespace zolva {
namespace {

using nlohmann::detail::value_t;

// The letter after the backslash for the characters that have a two-byte escape.
constexpr char short_escape_letter(unsigned char byte) {
  switch (byte) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return static_cast<char>(byte);  // '"' and '\\' stand for themselves
  }
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char text[24];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;
  out.append(text, end);
}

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

template <class J>
void append_compact(std::string& out, const J& value) {
  switch (value.type()) {
    case value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const J& element : *value.template get_ptr<const typename J::array_t*>()) {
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

// A line break and the indentation of 64 levels, of which a line takes what it needs.
constexpr std::string_view line_break_text =
    "\n                                                                "
    "                                                                ";
static_assert(line_break_text.size() == 1 + 64 * 2 &&
              line_break_text.find_first_not_of(' ', 1) == std::string_view::npos);

void append_line_break(std::string& out, std::size_t depth) {
  const std::size_t size = 1 + depth * 2;
  if (size <= line_break_text.size()) {
    out.append(line_break_text.data(), size);
    return;
  }
  out.push_back('\n');
  out.append(depth * 2, ' ');
}

void append_pretty(std::string& out, const Json& value, std::size_t depth) {
  switch (value.type()) {
    case value_t::array: {
      const auto& elements = *value.get_ptr<const Json::array_t*>();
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

constexpr std::size_t initial_capacity(bool is_container) { return is_container ? 256 : 32; }

// The indented text of `value`, appended with room made for a typical answer first.
void append_pretty_json(std::string& out, const Json& value) {
  out.reserve(out.size() + initial_capacity(value.is_structured()) * 2);
  append_pretty(out, value, 0);
}

// Bytes each input byte takes in a JSON string literal: 1, 2 for the short escapes, 6 for \u00XX.
constexpr auto escaped_size = [] {
  std::array<unsigned char, 256> sizes{};
  sizes.fill(1);
  for (unsigned byte = 0; byte < 0x20; ++byte) sizes[byte] = 6;
  for (const unsigned char byte : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) sizes[byte] = 2;
  return sizes;
}();

// The length of the string literal of `text`, quotes included.
std::size_t json_string_size(std::string_view text) {
  std::size_t size = 2;
  for (const char c : text) size += escaped_size[static_cast<unsigned char>(c)];
  return size;
}

// The longest JSON number form of a double (a sign, "0.0000" and 17 digits, or a sign, 17 digits
// with their point and "e-308"), longer than every integer ("-9223372036854775808"), "false" and
// "null".
constexpr std::size_t max_non_string_scalar_size = 24;
// The longest escape of a byte in a string literal: \u00XX.
constexpr std::size_t max_escaped_byte_size = 6;

// How the sizes below count: exactly, or as an upper bound that costs only a walk of the value
// (each string as if every byte took the longest escape, every other scalar at the longest form).
enum class Count { exact, at_most };

template <Count count>
std::size_t string_size(std::string_view text) {
  if constexpr (count == Count::at_most) {
    return 2 + text.size() * max_escaped_byte_size;
  } else {
    return json_string_size(text);
  }
}

template <Count count>
std::size_t scalar_size(const Json& value) {
  if (value.is_string()) return string_size<count>(*value.get_ptr<const Json::string_t*>());
  if constexpr (count == Count::at_most) {
    return max_non_string_scalar_size;
  } else {
    std::string text;
    append_scalar(text, value);
    return text.size();
  }
}

// `size` plus the length of the indented text of `value` at `depth` (counted as `count` says);
// stops adding once the sum is past `limit`.
template <Count count>
std::size_t add_pretty_size(std::size_t size, const Json& value, std::size_t depth, std::size_t limit) {
  if (size > limit) return size;
  const std::size_t line_break = 1 + (depth + 1) * 2;
  // A scalar member is counted here rather than by a call of its own.
  const auto add_member = [&](std::size_t sum, const Json& member) {
    return member.is_structured() ? add_pretty_size<count>(sum, member, depth + 1, limit)
                                  : sum + scalar_size<count>(member);
  };
  switch (value.type()) {
    case value_t::array: {
      const auto& elements = *value.get_ptr<const Json::array_t*>();
      size += elements.empty() ? 2 : 2 + 1 + depth * 2 + elements.size() * line_break + (elements.size() - 1);
      for (const Json& element : elements) {
        size = add_member(size, element);
        if (size > limit) return size;
      }
      return size;
    }
    case value_t::object: {
      const auto& members = *value.get_ptr<const Json::object_t*>();
      size += members.empty() ? 2 : 2 + 1 + depth * 2 + members.size() * (line_break + 2) + (members.size() - 1);
      for (const auto& [key, member] : members) {
        size = add_member(size + string_size<count>(key), member);
        if (size > limit) return size;
      }
      return size;
    }
    default:
      return size + scalar_size<count>(value);
  }
}

// Writes the string literal of `text`, `size` bytes (json_string_size), from `cursor` on.
void write_json_string(char* cursor, std::string_view text, std::size_t size) {
  *cursor++ = '"';
  if (size == text.size() + 2) {
    cursor = std::copy(text.begin(), text.end(), cursor);
  } else {
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      switch (escaped_size[byte]) {
        case 1:
          *cursor++ = c;
          break;
        case 2:
          *cursor++ = '\\';
          *cursor++ = short_escape_letter(byte);
          break;
        default:
          cursor = std::copy_n("\\u00", 4, cursor);
          *cursor++ = lower_hex_digits[byte >> 4];
          *cursor++ = lower_hex_digits[byte & 0xF];
          break;
      }
    }
  }
  *cursor = '"';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // The exact size first, then one growth of the string, then the bytes.
  const std::size_t size = json_string_size(text);
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + size, [&](char* data, std::size_t) {
    write_json_string(data + start, text, size);
    return start + size;
  });
}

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

std::size_t pretty_json_size(const Json& value, std::size_t depth, std::size_t limit) {
  return add_pretty_size<Count::exact>(0, value, depth, limit);
}

bool append_pretty_json_within(std::string& out, const Json& value, std::size_t limit) {
  if (out.size() > limit) return false;
  const std::size_t room = limit - out.size();
  // The loose count is a walk of the value and nothing more, and almost every answer fits by it;
  // it is then written as to_pretty_json writes it. Only a value that may not fit is counted
  // exactly (stopping once past the room), and then written into exactly its size.
  if (add_pretty_size<Count::at_most>(0, value, 0, room) <= room) {
    append_pretty_json(out, value);
    return true;
  }
  const std::size_t size = add_pretty_size<Count::exact>(0, value, 0, room);
  if (size > room) return false;
  out.reserve(out.size() + size);
  append_pretty(out, value, 0);
  return true;
}

std::string to_pretty_json(const Json& value) {
  std::string out;
  append_pretty_json(out, value);
  return out;
}

}  // namespace zolva
