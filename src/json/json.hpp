// JSON values and their text forms.
//
// `Json` keeps object members in ascending byte order of their keys (the order of every JSON
// value the server assembles or passes on). `OrderedJson` keeps declaration order and is used
// for MCP protocol records. Both are written by the functions below, never by nlohmann's dump,
// whose number form differs from ours (1e-05, 1e+15).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zolva {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Deepest nesting accepted by parse_json; deeper documents are refused, not recursed into.
inline constexpr std::size_t max_json_depth = 256;

// Parses one JSON value (only whitespace may surround it). The error text names the problem,
// the line and the column. A document of more than `max_values` values (every scalar, array
// and object counts one) is refused where the value beyond the budget begins, which bounds the
// memory and time one text of a given size can cost.
[[nodiscard]] Result<Json> parse_json(std::string_view text);
[[nodiscard]] Result<Json> parse_json(std::string_view text, std::size_t max_values);
[[nodiscard]] Result<OrderedJson> parse_ordered_json(std::string_view text);
[[nodiscard]] Result<OrderedJson> parse_ordered_json(std::string_view text, std::size_t max_values);

// Indented by two spaces per level, no trailing line break. Unbounded: tool answers are written
// with the bounded form below, since the indentation grows with values times depth, so that a
// small document can have an indented text hundreds of times its size.
[[nodiscard]] std::string to_pretty_json(const Json& value);
// The same text, appended to `out` when `out` then holds at most `limit` bytes; otherwise `out`
// is left as it was and the result is false. The length is counted before anything is written:
// first loosely, by a walk of the value that most texts pass, and exactly (pretty_json_size) only
// when the loose count is past the limit. So a text that does not fit is never written and costs
// no more than counting `limit` bytes twice, and one counted exactly grows `out` once, to its
// new size.
[[nodiscard]] bool append_pretty_json_within(std::string& out, const Json& value, std::size_t limit);
// The length of the indented text of `value` standing inside `depth` enclosing containers (its
// inner lines indented accordingly), counted only until it passes `limit`: a result above
// `limit` means "longer than limit". Costs no more than writing `limit` bytes.
[[nodiscard]] std::size_t pretty_json_size(const Json& value, std::size_t depth, std::size_t limit);
// No whitespace between tokens.
[[nodiscard]] std::string to_compact_json(const Json& value);
[[nodiscard]] std::string to_compact_json(const OrderedJson& value);
void append_compact_json(std::string& out, const Json& value);
void append_compact_json(std::string& out, const OrderedJson& value);
// A JSON string literal with the escapes JSON requires and no others.
void append_json_string(std::string& out, std::string_view text);

// The JSON number form of a double: shortest round-trip digits; plain for decimal exponents
// -5..15 with at least one fractional digit (2.0, 0.00001), else scientific (1e-6, 1.5e+20).
// Not-finite values have no number form; the writers turn them into null, and so does this
// function ("null").
[[nodiscard]] std::string json_number_form(double value);
// Appends json_number_form(value) to `out` without a temporary string.
void append_json_number(std::string& out, double value);
// The plain decimal form used in error texts: shortest round-trip digits, never an exponent,
// no fraction for whole values (1, 0.5, 0.0000001); NaN, inf, -inf.
[[nodiscard]] std::string plain_decimal_form(double value);
// Appends the debug escape of a quote, a backslash, a tab, CR, LF or NUL (\" \\ \t \r \n \0)
// and returns true; returns false, appending nothing, for every other character.
bool append_debug_escape(std::string& out, char32_t c);
// The debug form of a text: quoted, with \" \\ \t \r \n \0 and \u{..} for other unprintables.
[[nodiscard]] std::string debug_form(std::string_view text);

}  // namespace zolva
