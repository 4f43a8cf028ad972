// What stops the JSON reader, and the message that says where.
#pragma once

#include <string>
#include <string_view>

namespace zolva::json_reader {

// A problem found while reading. `where` points at the offending byte of the text (its end
// when the text ran out); a null `where` means `what` is a finished message of its own.
struct ReadProblem {
  const char* where = nullptr;
  std::string what;
};

// "parse error at line L, column C: <what>", with the 1-based line and byte column of
// `problem.where` in `text`; or `problem.what` alone when it has no position.
[[nodiscard]] std::string describe_problem(std::string_view text, const ReadProblem& problem);

}  // namespace zolva::json_reader
