#include <gtest/gtest.h>

#include <string>

#include "json/json.hpp"

namespace zolva {
namespace {

struct DebugCase {
  std::string text;
  std::string expected;
};

void PrintTo(const DebugCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class JsonDebugFormTest : public testing::TestWithParam<DebugCase> {};

TEST_P(JsonDebugFormTest, QuotesAndEscapes) { EXPECT_EQ(debug_form(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Json, JsonDebugFormTest,
    testing::Values(
        DebugCase{"", R"("")"}, DebugCase{"5", R"("5")"}, DebugCase{"0xab", R"("0xab")"},
        DebugCase{"a\"b", R"("a\"b")"}, DebugCase{"x\ny", R"("x\ny")"},
        DebugCase{"x\x1by", R"("x\u{1b}y")"}, DebugCase{"a\\b", R"("a\\b")"},
        DebugCase{"\t\r", R"("\t\r")"}, DebugCase{std::string("a\0b", 3), R"("a\0b")"},
        DebugCase{"it's", R"("it's")"},
        // other controls, DEL and C1 controls
        DebugCase{"\x01\x08\x0b\x0c\x1f\x7f", R"("\u{1}\u{8}\u{b}\u{c}\u{1f}\u{7f}")"},
        DebugCase{"\u0085\u009f", R"("\u{85}\u{9f}")"},
        // separators other than the ASCII space, and invisible format characters
        DebugCase{"a b\u00a0c", R"("a b\u{a0}c")"},
        DebugCase{"\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000",
                  R"("\u{1680}\u{2000}\u{200a}\u{2028}\u{2029}\u{202f}\u{205f}\u{3000}")"},
        DebugCase{"\u00ad\u200b\u200f\u202a\u202e\u2060\u2064\u2066\u206f\ufeff",
                  R"("\u{ad}\u{200b}\u{200f}\u{202a}\u{202e}\u{2060}\u{2064}\u{2066}\u{206f}\u{feff}")"},
        // private use
        DebugCase{"\ue000\uf8ff\U000F0000\U0010FFFD", R"("\u{e000}\u{f8ff}\u{f0000}\u{10fffd}")"},
        // printable characters outside ASCII stay as they are
        DebugCase{"é€😀中\u00a1\u2010\u2065x", "\"é€😀中\u00a1\u2010\u2065x\""},
        // invalid bytes show as U+FFFD, one per maximal invalid subpart
        DebugCase{"a\xff" "b\xe2\x82", "\"a\ufffd" "b\ufffd\""}));

}  // namespace
}  // namespace zolva
