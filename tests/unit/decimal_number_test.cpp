/*
 * Checks the text-to-double parser from both sides: forms it must read, compared exactly with the
 * compiler's own reading of the number, and texts it must refuse by returning an empty optional.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/decimal_number.hpp"

namespace zolva {
namespace {

struct Accepted {
  const char* text;
  double value;
};

// Too large or too small an exponent is not a refusal: 1e400 reads as infinity and 1e-400 as zero.
TEST(DecimalNumber, ReadsEveryAcceptedForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const Accepted cases[] = {
      {"1e3", 1000.0},   {"-5", -5.0},     {"+1", 1.0},       {".5", 0.5},
      {"5.", 5.0},       {"2.5E-3", 0.0025}, {"1500000", 1500000.0}, {"0.1", 0.1},
      {"INF", inf},      {"-Infinity", -inf}, {"1e400", inf},   {"1e-400", 0.0},
      // The edges of the double range, where a reader may fall back to another path.
      {"-1e400", -inf},  {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1.8e308", inf},  {"5e-324", 5e-324}, {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"-0", -0.0},      {"0.30000000000000004", 0.30000000000000004},
  };
  for (const Accepted& c : cases) {
    const std::optional<double> value = parse_decimal_number(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(*value, c.value) << c.text;
    // -0.0 == 0.0 holds, so only the sign bit shows that "-0" kept its sign.
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.text;
  }
  // NaN compares unequal even to itself, so it cannot go in the table above.
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
    const std::optional<double> value = parse_decimal_number(nan);
    ASSERT_TRUE(value.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*value)) << nan;
  }
}

// The whole text has to be the number: surrounding spaces, units, hex and a non-ASCII digit all
// lead to refusal.
TEST(DecimalNumber, RefusesEverythingElse) {
  for (const char* text : {"", ".", "e5", "1e", "1e+", "5 usd", "1,000", "0x10", " 1", "1 ",
                           "--1", "+-1", "in", "infinit", "nan1", "1.2.3", "١"}) {
    EXPECT_FALSE(parse_decimal_number(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace zolva
