/*
 * Checks the text helpers on byte strings: trimming of Unicode white space, ASCII lower-casing,
 * and UTF-8 validation, repair and single-step decoding. The two large tables feed
 * value-parameterized suites, so a row runs as a test of its own through the TEST_P body of its
 * fixture. Malformed input is spelled as hex escapes, which fixes the exact bytes under test.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/text.hpp"

namespace zolva {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

// GoogleTest finds this overload through argument-dependent lookup when it prints a row.
// PrintToString escapes the input, so control characters and invalid bytes stay readable.
void PrintTo(const TextCase& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class TextTrimTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextTrimTest, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space(GetParam().input), GetParam().expected);
}

// Some rows differ from white space only in the last byte: U+3000 is e3 80 80 and U+3001 is e3 80
// 81, so a lead-byte match alone would trim too much.
INSTANTIATE_TEST_SUITE_P(
    Text, TextTrimTest,
    testing::Values(
        TextCase{"", ""}, TextCase{"   ", ""}, TextCase{"abc", "abc"},
        TextCase{" \t\n\v\f\r abc \t\n\v\f\r ", "abc"}, TextCase{" a b ", "a b"},
        TextCase{"\u00a0x\u00a0", "x"}, TextCase{"\u3000x\u3000", "x"},
        TextCase{"\u0085x\u0085", "x"}, TextCase{"\u1680\u2000\u200ax\u2028\u2029\u202f\u205f", "x"},
        TextCase{"\u00a0\u3000\u0085", ""},
        // inside the text nothing is removed
        TextCase{"a\u00a0\u3000\u0085b", "a\u00a0\u3000\u0085b"},
        // not White_Space: zero-width space, byte order mark, other characters of the same
        // UTF-8 lead bytes
        TextCase{"\u200bx\ufeff", "\u200bx\ufeff"}, TextCase{"\u00a1x\u2001", "\u00a1x"},
        TextCase{"\u200cx\u3001", "\u200cx\u3001"},
        // invalid bytes are not white space, and a broken sequence at the end stays
        TextCase{" \xff ", "\xff"}, TextCase{" x\xc2", "x\xc2"}, TextCase{" x\xa0", "x\xa0"},
        TextCase{"x\xe3\x80", "x\xe3\x80"}, TextCase{" \x80\x80\x80 ", "\x80\x80\x80"}));

TEST(TextTrim, ReturnsAViewIntoTheInput) {
  const std::string text = "  value ";
  const std::string_view trimmed = trim_white_space(text);
  // Two leading spaces put the view at offset 2. It points into `text`, which therefore has to
  // outlive it.
  EXPECT_EQ(trimmed.data(), text.data() + 2);
  EXPECT_EQ(trimmed.size(), 5u);
}

TEST(TextAsciiLower, LowersAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("UP Down 0xAbC"), "up down 0xabc");
  // The characters @ [ ` { are the direct neighbours of A, Z, a and z, so a range that is off by
  // one would change them.
  EXPECT_EQ(ascii_lower("ÉÀ@[`{"), "ÉÀ@[`{");
  // The explicit length 3 keeps the embedded NUL, at which a plain literal would end.
  EXPECT_EQ(ascii_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string lossy;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << testing::PrintToString(c.bytes); }

class TextUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(TextUtf8Test, ValidatesAndReplacesMaximalSubparts) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
  EXPECT_EQ(to_utf8_lossy(GetParam().bytes), GetParam().lossy);
}

const std::string fffd = "\xef\xbf\xbd";

// E0 needs A0 to BF next, so in e0 80 af no two bytes belong together and three replacements
// result; e2 82 is a proper beginning and gets one. Literals are split, as in "\x80" "b", because
// a hex escape would swallow a following hex digit.
INSTANTIATE_TEST_SUITE_P(
    Text, TextUtf8Test,
    testing::Values(
        Utf8Case{"", true, ""}, Utf8Case{"plain ascii", true, "plain ascii"},
        Utf8Case{std::string("\0", 1), true, std::string("\0", 1)},
        Utf8Case{"é€😀\U0010FFFF\uD7FF\uE000", true, "é€😀\U0010FFFF\uD7FF\uE000"},
        // lone continuation bytes and bytes that never occur
        Utf8Case{"a\x80" "b", false, "a" + fffd + "b"},
        Utf8Case{"\xc0\xc1\xf5\xff", false, fffd + fffd + fffd + fffd},
        // overlong forms
        Utf8Case{"\xc0\xaf", false, fffd + fffd}, Utf8Case{"\xe0\x80\xaf", false, fffd + fffd + fffd},
        Utf8Case{"\xf0\x80\x80\xaf", false, fffd + fffd + fffd + fffd},
        // surrogates and code points above U+10FFFF
        Utf8Case{"\xed\xa0\x80", false, fffd + fffd + fffd},
        Utf8Case{"\xf4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
        // a truncated sequence is one maximal subpart
        Utf8Case{"\xe2\x82" "x", false, fffd + "x"}, Utf8Case{"\xf0\x9f\x98", false, fffd},
        Utf8Case{"\xf0\x9f\x98" "\xf0\x9f\x98\x80", false, fffd + "😀"},
        Utf8Case{"\xe2\x82\xe2\x82\xac", false, fffd + "€"},
        // the Unicode standard's example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64
        Utf8Case{"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64", false,
                 "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"}));

TEST(TextUtf8, DecodeStepReportsCodePointAndLength) {
  const Utf8Step euro = decode_utf8_step("€x");
  EXPECT_TRUE(euro.valid);
  EXPECT_EQ(euro.code_point, U'€');
  EXPECT_EQ(euro.length, 3u);
  // The `a` breaks off a four-byte sequence after two good bytes, so the step spans both and
  // decoding can resume at `a`.
  const Utf8Step broken = decode_utf8_step("\xf0\x9f" "a");
  EXPECT_FALSE(broken.valid);
  EXPECT_EQ(broken.code_point, U'\uFFFD');
  EXPECT_EQ(broken.length, 2u);
}

}  // namespace
}  // namespace zolva
