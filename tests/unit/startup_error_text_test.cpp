/*
 * Checks the text printed for a startup failure, comparing the whole string for each case of one
 * table. An error is a message with a list of causes, and the layout depends on how many causes
 * there are and whether they span several lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_server.hpp"

namespace zolva {
namespace {

struct ErrorTextCase {
  std::string label;
  ErrorChain error;
  std::string expected;
};

void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.label; }

class StartupErrorTextTest : public testing::TestWithParam<ErrorTextCase> {};

TEST_P(StartupErrorTextTest, WritesMessageAndCauses) {
  EXPECT_EQ(startup_error_text(GetParam().error), GetParam().expected);
}

// Gives the one-letter strings "a" to "k". Eleven is the smallest count that reaches index 10, the
// first number with two digits.
std::vector<std::string> eleven_causes() {
  std::vector<std::string> causes;
  for (char c = 'a'; c <= 'k'; ++c) causes.emplace_back(1, c);
  return causes;
}

// No causes means no "Caused by" part, and a single cause is indented by four blanks without a
// number. From two causes on, numbers start at 0 and are right-aligned to five columns: "    0: "
// and "   10: " are both seven characters wide. Further lines of a numbered cause are therefore
// indented by seven blanks, to line up with its first line.
INSTANTIATE_TEST_SUITE_P(
    StartupError, StartupErrorTextTest,
    testing::Values(
        ErrorTextCase{"no_cause", {"m", {}}, "Error: m\n"},
        ErrorTextCase{"config_error",
                      {"ZOLVA_MAX_ORDER_USD must be a number", {}},
                      "Error: ZOLVA_MAX_ORDER_USD must be a number\n"},
        ErrorTextCase{"one_cause", {"m", {"c"}}, "Error: m\n\nCaused by:\n    c\n"},
        ErrorTextCase{"two_causes",
                      {"m", {"a", "b"}},
                      "Error: m\n\nCaused by:\n    0: a\n    1: b\n"},
        ErrorTextCase{"handshake",
                      {"Send message error Broken pipe, when sending initialize response",
                       {"transport closed", "Broken pipe (os error 32)"}},
                      "Error: Send message error Broken pipe, when sending initialize response\n"
                      "\nCaused by:\n"
                      "    0: transport closed\n"
                      "    1: Broken pipe (os error 32)\n"},
        ErrorTextCase{"multi_line_cause_numbered",
                      {"m", {"first\nsecond\nthird", "b"}},
                      "Error: m\n\nCaused by:\n"
                      "    0: first\n       second\n       third\n    1: b\n"},
        ErrorTextCase{"multi_line_last_cause",
                      {"m", {"a", "x\ny"}},
                      "Error: m\n\nCaused by:\n    0: a\n    1: x\n       y\n"},
        ErrorTextCase{"multi_line_single_cause",
                      {"m", {"x\ny"}},
                      "Error: m\n\nCaused by:\n    x\n    y\n"},
        ErrorTextCase{"two_digit_numbers_right_aligned",
                      {"m", eleven_causes()},
                      "Error: m\n\nCaused by:\n"
                      "    0: a\n    1: b\n    2: c\n    3: d\n    4: e\n    5: f\n    6: g\n"
                      "    7: h\n    8: i\n    9: j\n   10: k\n"}));

}  // namespace
}  // namespace zolva
