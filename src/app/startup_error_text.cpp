/*
 * Formats a start-up failure and its causes as text for standard error.
 */
#include <fmt/format.h>

#include "app/run_server.hpp"

namespace zolva {
namespace {

// Continuation lines of a cause are indented to stand under its first line.
std::string indent_lines(std::string_view text, std::string_view indent) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t newline = text.find('\n', start);
    // The caller has already placed the first line, so only later ones get the indent.
    if (start != 0) out += indent;
    // On the last line newline is npos, and substr cuts the oversized count to what remains.
    out += text.substr(start, newline - start);
    if (newline == std::string_view::npos) break;
    out += '\n';
    start = newline + 1;
  }
  return out;
}

}  // namespace

std::string startup_error_text(const ErrorChain& error) {
  std::string text = "Error: " + error.message + "\n";
  if (error.causes.empty()) return text;
  text += "\nCaused by:\n";
  if (error.causes.size() == 1) {
    text += "    " + indent_lines(error.causes.front(), "    ") + "\n";
    return text;
  }
  for (std::size_t i = 0; i < error.causes.size(); ++i) {
    // Five columns of number plus ": " make the seven spaces used as indent.
    text += fmt::format("{:>5}: {}\n", i, indent_lines(error.causes[i], "       "));
  }
  return text;
}

}  // namespace zolva
