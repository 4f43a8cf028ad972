/*
 * Compares the text written for doubles with exact expected strings. The JSON form keeps a ".0" on
 * whole numbers in its plain layout and switches to an exponent outside a middle range, while the
 * plain form spells out digits at any magnitude. One case type feeds both parameterized suites,
 * and separate tests cover non-finite values, appending and reading the text back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json.hpp"

namespace zolva {
namespace {

struct NumberCase {
  double value;
  const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is named by its
// expected text.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.expected; }

class JsonNumberFormTest : public testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumberFormTest, LaysOutShortestDigits) {
  EXPECT_EQ(json_number_form(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Json, JsonNumberFormTest,
    testing::Values(NumberCase{2.0, "2.0"}, NumberCase{0.5775, "0.5775"},
                    NumberCase{5.0, "5.0"}, NumberCase{2.5, "2.5"}, NumberCase{1000.0, "1000.0"},
                    NumberCase{100.0, "100.0"}, NumberCase{1.5, "1.5"},
                    // the plain range ends at decimal exponents -5 and 15
                    NumberCase{0.00001, "0.00001"}, NumberCase{0.000012345, "0.000012345"},
                    NumberCase{0.000001, "1e-6"}, NumberCase{2.5e-7, "2.5e-7"},
                    NumberCase{1e15, "1000000000000000.0"},
                    NumberCase{1.5e15, "1500000000000000.0"},
                    NumberCase{1234567890123456.7, "1234567890123456.8"},
                    NumberCase{1e16, "1e+16"}, NumberCase{1.5e20, "1.5e+20"},
                    NumberCase{18446744073709551616.0, "1.8446744073709552e+19"},
                    NumberCase{0.1 + 0.2, "0.30000000000000004"},
                    NumberCase{0.0, "0.0"}, NumberCase{-0.0, "-0.0"}, NumberCase{-2.0, "-2.0"},
                    NumberCase{-0.00001, "-0.00001"}, NumberCase{-1e-6, "-1e-6"},
                    NumberCase{1e-300, "1e-300"}, NumberCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                    NumberCase{5e-324, "5e-324"}, NumberCase{123456.789e-10, "0.0000123456789"}));

// JSON has no literal for NaN or the infinities, so null stands in for them.
TEST(JsonNumberForm, NotFiniteHasNoNumberForm) {
  EXPECT_EQ(json_number_form(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(json_number_form(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_number_form(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonNumberForm, AppendAddsToExistingText) {
  std::string out = "x=";
  append_json_number(out, 0.25);
  EXPECT_EQ(out, "x=0.25");
}

// Equality is exact because the text must identify one double. The neighbour just below 1e-5 has
// decimal exponent -6, so it falls on the exponent side of the layout switch.
TEST(JsonNumberForm, ReadsBackAsTheSameDouble) {
  for (const double value : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-8, 123456789.123456789, 9.87654321e22,
                             std::nextafter(1.0, 2.0), std::nextafter(1e-5, 0.0)}) {
    const std::string text = json_number_form(value);
    EXPECT_EQ(std::stod(text), value) << text;
  }
}

class JsonPlainDecimalFormTest : public testing::TestWithParam<NumberCase> {};

TEST_P(JsonPlainDecimalFormTest, NeverUsesAnExponent) {
  EXPECT_EQ(plain_decimal_form(GetParam().value), GetParam().expected);
}

// Whole numbers carry no ".0" here, and non-finite values become words instead of null, so this
// form is not always valid JSON.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonPlainDecimalFormTest,
    testing::Values(NumberCase{1.0, "1"}, NumberCase{0.5, "0.5"}, NumberCase{1e-7, "0.0000001"},
                    NumberCase{1e21, "1000000000000000000000"}, NumberCase{-5.0, "-5"},
                    NumberCase{0.0, "0"}, NumberCase{0.5001, "0.5001"}, NumberCase{0.00125, "0.00125"},
                    NumberCase{0.0025, "0.0025"}, NumberCase{123.456, "123.456"},
                    NumberCase{1.5e20, "150000000000000000000"}, NumberCase{2.5e-7, "0.00000025"},
                    NumberCase{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                    NumberCase{std::numeric_limits<double>::infinity(), "inf"},
                    NumberCase{-std::numeric_limits<double>::infinity(), "-inf"}));

}  // namespace
}  // namespace zolva
