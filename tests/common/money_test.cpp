/*
 * Pins down Money, an amount kept as a 64-bit count of ten-thousandths: parsing and writing, exact
 * sums, thousands grouping, rounding past the fourth decimal and the limits of the range. Parse
 * answers a text it refuses with an empty optional, while arithmetic, FromWhole and ReadAmount
 * throw MoneyOutOfRange when a result does not fit. ReadAmount is the lenient reader: text without
 * a number is 0 there, where Parse refuses it.
 */
#include "common/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tq {
namespace {

// A text to parse and the plain form it must be written in: no trailing zeros, no bare point, no
// minus on zero.
struct MoneyText {
  std::string in;
  std::string out;
};

class MoneyRoundTrip : public ::testing::TestWithParam<MoneyText> {};

TEST_P(MoneyRoundTrip, ParsesAndWritesTheUsualForm) {
  const auto money = Money::Parse(GetParam().in);
  // ASSERT ends the test here, as the next line would otherwise dereference an empty optional.
  ASSERT_TRUE(money.has_value()) << GetParam().in;
  EXPECT_EQ(money->ToText(), GetParam().out);
}

// Digits past the fourth decimal round: 0.00005 is half a ten-thousandth and becomes 0.0001, and
// 12.34567 becomes 12.3457.
INSTANTIATE_TEST_SUITE_P(Amounts, MoneyRoundTrip,
                         ::testing::Values(MoneyText{"1500", "1500"}, MoneyText{"1500.0000", "1500"},
                                           MoneyText{"1500.0", "1500"}, MoneyText{"250.5", "250.5"},
                                           MoneyText{"-300", "-300"}, MoneyText{"-0.5", "-0.5"},
                                           MoneyText{"0", "0"}, MoneyText{"-0", "0"},
                                           MoneyText{"0.00005", "0.0001"}, MoneyText{"12.34567", "12.3457"}));

// The whole text must be a plain decimal number, so a trailing letter, an exponent or a sign
// without digits refuses it all.
TEST(Money, RefusesWhatIsNotADecimalNumber) {
  EXPECT_FALSE(Money::Parse("").has_value());
  EXPECT_FALSE(Money::Parse("12a").has_value());
  EXPECT_FALSE(Money::Parse("1e3").has_value());
  EXPECT_FALSE(Money::Parse("-").has_value());
}

TEST(Money, AddsAndNegatesExactly) {
  Money sum;
  // Each 0.1 is 1000 ten-thousandths, so ten of them make exactly 10000, which is 1. The same loop
  // in double ends just below 1.
  for (int i = 0; i < 10; ++i) sum += *Money::Parse("0.1");
  EXPECT_EQ(sum.ToText(), "1");
  EXPECT_EQ((-*Money::Parse("1500")).ToText(), "-1500");
  EXPECT_EQ((*Money::Parse("3000") - *Money::Parse("5000")).ToText(), "-2000");
  EXPECT_TRUE(Money().IsZero());
}

// The minus is not counted as a digit, so -100000 gives -100,000 with no comma after the sign, and
// the decimals are never grouped.
TEST(Money, GroupsTheWholePartInThousandsForAReport) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"0", "0"},           {"999", "999"},         {"1000", "1,000"},          {"1234500", "1,234,500"},
      {"-1500", "-1,500"},  {"-999", "-999"},       {"250.5", "250.5"},         {"123456.0625", "123,456.0625"},
      {"-100000", "-100,000"},
  };
  for (const auto& [plain, grouped] : cases) EXPECT_EQ(Money::Parse(plain)->ToGroupedText(), grouped) << plain;
}

// The largest amounts the fixed-point integer holds, and the first ones
// past them, which are refused rather than wrapped.
struct MoneyLimit {
  const char* text;
  std::optional<std::string> read;  // empty: refused
};

class MoneyLimitTest : public ::testing::TestWithParam<MoneyLimit> {};

TEST_P(MoneyLimitTest, ParseRefusesWhatDoesNotFit) {
  const std::optional<Money> money = Money::Parse(GetParam().text);
  ASSERT_EQ(money.has_value(), GetParam().read.has_value()) << (money ? money->ToText() : "refused");
  if (money) {
    EXPECT_EQ(money->ToText(), *GetParam().read);
  }
}

// INT64_MAX is 9223372036854775807, which as ten-thousandths is 922337203685477.5807. Leading
// zeros do not count against the limit, and a whole part that fits is still refused when its
// decimals go past .5807.
INSTANTIATE_TEST_SUITE_P(
    Amounts, MoneyLimitTest,
    ::testing::Values(MoneyLimit{"922337203685477.5807", "922337203685477.5807"},
                      MoneyLimit{"-922337203685477.5807", "-922337203685477.5807"},
                      MoneyLimit{"000922337203685477.5807", "922337203685477.5807"},
                      MoneyLimit{"922337203685477.5808", std::nullopt},
                      MoneyLimit{"922337203685477.9999", std::nullopt},
                      MoneyLimit{"922337203685477.58075", std::nullopt},  // rounded up past the largest
                      MoneyLimit{"922337203685478", std::nullopt},
                      MoneyLimit{"-922337203685478", std::nullopt},
                      MoneyLimit{"99999999999999999999999", std::nullopt}));

TEST(Money, ArithmeticRefusesAResultThatDoesNotFit) {
  const Money largest = *Money::Parse("922337203685477.5807");
  const Money cent = *Money::Parse("0.01");
  EXPECT_THROW(largest + cent, MoneyOutOfRange);
  // The cent is 100 ten-thousandths, which takes the negated largest amount 99 units below
  // INT64_MIN.
  EXPECT_THROW(-largest - cent, MoneyOutOfRange);
  Money sum = largest;
  EXPECT_THROW(sum += cent, MoneyOutOfRange);
  EXPECT_EQ(sum, largest);  // left as it was
  // INT64_MIN has no positive counterpart in 64 bits, so its negation cannot be held.
  EXPECT_THROW(-Money::FromTenThousandths(INT64_MIN), MoneyOutOfRange);
  // The whole number fits 64 bits by itself; multiplying it by 10000 is what goes past INT64_MAX.
  EXPECT_THROW(Money::FromWhole(922337203685478), MoneyOutOfRange);
  // The cent is taken off before it is added back, so no step on the way leaves the range.
  EXPECT_EQ((largest - cent + cent).ToText(), "922337203685477.5807");
  EXPECT_EQ(Money::FromWhole(922337203685477).ToGroupedText(), "922,337,203,685,477");
}

// A half moves away from zero on both sides, so -0.00005 goes to -0.0001 rather than up to 0. Just
// under a half gives 0, written without a minus.
TEST(Money, RoundsPastTheFourthDecimalHalfAwayFromZero) {
  EXPECT_EQ(Money::Parse("0.00005", MoneyRounding::HalfAwayFromZero)->ToText(), "0.0001");
  EXPECT_EQ(Money::Parse("-0.00005", MoneyRounding::HalfAwayFromZero)->ToText(), "-0.0001");
  EXPECT_EQ(Money::Parse("-0.00004999", MoneyRounding::HalfAwayFromZero)->ToText(), "0");
}

// Reading an oversized amount as 0 would pass for a real zero, so it throws. The largest amount
// still reads, with blanks and a unit around it.
TEST(ReadAmount, ANumberTooLargeIsRefusedRatherThanReadAsZero) {
  EXPECT_THROW(ReadAmount("922337203685477.9999"), MoneyOutOfRange);
  EXPECT_EQ(ReadAmount(" 922337203685477.5807 元").ToText(), "922337203685477.5807");
}

// Reading stops at the first character that cannot belong to the number, so 250.5x gives 250.5.
TEST(ReadAmount, ReadsByTheSystemsNumberRule) {
  EXPECT_EQ(ReadAmount("").ToText(), "0");
  EXPECT_EQ(ReadAmount("abc").ToText(), "0");
  EXPECT_EQ(ReadAmount(" -1500.0000 ").ToText(), "-1500");
  EXPECT_EQ(ReadAmount("250.5x").ToText(), "250.5");
}

}  // namespace
}  // namespace tq
