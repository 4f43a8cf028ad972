// Reading JSON text into Json and OrderedJson values. The reader's exceptions stay here and
// come out as error texts; documents nested too deeply are refused before they are read.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace zolva {
namespace {

// What a cheap scan of the text finds before the reader runs. Only brackets, string
// boundaries and minus signs are looked at: everything else is the reader's business.
struct TextScan {
  // Describes the first '[' or '{' (outside strings) that opens a level deeper than
  // max_json_depth; empty when the document stays within the limit.
  std::string nesting_problem;
  // "-0" occurs outside strings, so the document may hold a negative zero integer.
  bool may_hold_negative_zero = false;
};

TextScan scan_text(std::string_view text) {
  TextScan scan;
  std::size_t depth = 0;
  std::size_t line = 1;
  std::size_t line_start = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      } else if (c == '\n') {
        ++line;  // invalid inside a string; the reader reports it
        line_start = i + 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_json_depth) {
          scan.nesting_problem = "parse error at line " + std::to_string(line) + ", column " +
                                 std::to_string(i - line_start + 1) + ": nesting deeper than " +
                                 std::to_string(max_json_depth) + " levels";
          return scan;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case '-':
        if (i + 1 < text.size() && text[i + 1] == '0') scan.may_hold_negative_zero = true;
        break;
      case '\n':
        ++line;
        line_start = i + 1;
        break;
      default:
        break;
    }
  }
  return scan;
}

// The reader files "-0" as the integer 0 of the signed kind, while the only integers of that
// kind are -9223372036854775808..-1: a negative zero is a floating-point number.
template <class J>
void make_negative_zero_float(J& value) {
  switch (value.type()) {
    case nlohmann::detail::value_t::number_integer:
      if (value.template get<typename J::number_integer_t>() == 0) value = -0.0;
      return;
    case nlohmann::detail::value_t::array:
      for (J& element : value) make_negative_zero_float(element);
      return;
    case nlohmann::detail::value_t::object:
      for (auto& member : value.items()) make_negative_zero_float(member.value());
      return;
    default:
      return;
  }
}

// nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
std::string reader_message(const std::exception& error) {
  std::string_view message = error.what();
  if (message.starts_with("[json.exception.")) {
    const auto close = message.find("] ");
    if (close != std::string_view::npos) message.remove_prefix(close + 2);
  }
  return std::string(message);
}

template <class J>
Result<J> parse_value(std::string_view text) {
  TextScan scan = scan_text(text);
  if (!scan.nesting_problem.empty()) return fail(std::move(scan.nesting_problem));
  try {
    J value = J::parse(text.begin(), text.end(), /*cb=*/nullptr, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
    if (scan.may_hold_negative_zero) make_negative_zero_float(value);
    return value;
  } catch (const std::exception& error) {
    return fail(reader_message(error));
  }
}

}  // namespace

Result<Json> parse_json(std::string_view text) { return parse_value<Json>(text); }

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  return parse_value<OrderedJson>(text);
}

}  // namespace zolva
