/*
 * Turns the place where reading stopped into a line and column, counted only after a failure.
 */
#include "json/json_reader_problem.hpp"

#include <fmt/format.h>

#include <cstddef>

namespace zolva::json_reader {

std::string describe_problem(std::string_view text, const ReadProblem& problem) {
  // Number overflow arrives without a position.
  if (problem.where == nullptr) return problem.what;
  const auto offset = static_cast<std::size_t>(problem.where - text.data());
  const std::string_view before = text.substr(0, offset);
  std::size_t line = 1;
  for (const char c : before) line += c == '\n' ? 1 : 0;
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  // Columns count bytes from 1: for the x in "[1,\n x]", offset 5 and line_start 4 give column 2.
  return fmt::format("parse error at line {}, column {}: {}", line, offset - line_start + 1,
                     problem.what);
}

}  // namespace zolva::json_reader
