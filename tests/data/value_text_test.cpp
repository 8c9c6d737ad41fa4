/*
 * Checks the text form of amounts in two ways: a table of doubles goes through FormatRealText, and
 * decimal strings go through NormalizeDecimalText. Neither may end with a needless zero or print a
 * signed zero.
 */
#include "data/value_text.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

struct RealCase {
  double value;
  const char* text;
};

class RealTextTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealTextTest, PrintsThePlainDecimalForm) { EXPECT_EQ(FormatRealText(GetParam().value), GetParam().text); }

// 0.1 + 0.2 is 0.30000000000000004 as a double and must still print as 0.3, while 1e20 must not
// switch to exponent form.
INSTANTIATE_TEST_SUITE_P(Values, RealTextTest,
                         ::testing::Values(RealCase{1500.0, "1500"}, RealCase{250.5, "250.5"},
                                           RealCase{-300.0, "-300"}, RealCase{0.0, "0"}, RealCase{-0.0, "0"},
                                           RealCase{0.1 + 0.2, "0.3"}, RealCase{0.0001, "0.0001"},
                                           RealCase{-0.25, "-0.25"}, RealCase{123456789012.5, "123456789012.5"},
                                           RealCase{1e20, "100000000000000000000"},
                                           RealCase{1.0 / 3.0, "0.333333333333333"}));

TEST(DecimalTextTest, DropsTheTrailingZerosOfTheFraction) {
  EXPECT_EQ(NormalizeDecimalText("1500.0000"), "1500");
  EXPECT_EQ(NormalizeDecimalText("250.5000"), "250.5");
  EXPECT_EQ(NormalizeDecimalText("-300.0000"), "-300");
  EXPECT_EQ(NormalizeDecimalText("-0.0000"), "0");
  // Without a decimal point the zeros belong to the whole number and stay.
  EXPECT_EQ(NormalizeDecimalText("100"), "100");
  EXPECT_EQ(NormalizeDecimalText("0.0500"), "0.05");
}

}  // namespace
}  // namespace tq
