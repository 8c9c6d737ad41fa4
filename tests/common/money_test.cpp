#include "common/money.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tq {
namespace {

struct MoneyText {
  std::string in;
  std::string out;
};

class MoneyRoundTrip : public ::testing::TestWithParam<MoneyText> {};

TEST_P(MoneyRoundTrip, ParsesAndWritesTheUsualForm) {
  const auto money = Money::Parse(GetParam().in);
  ASSERT_TRUE(money.has_value()) << GetParam().in;
  EXPECT_EQ(money->ToText(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Amounts, MoneyRoundTrip,
                         ::testing::Values(MoneyText{"1500", "1500"}, MoneyText{"1500.0000", "1500"},
                                           MoneyText{"1500.0", "1500"}, MoneyText{"250.5", "250.5"},
                                           MoneyText{"-300", "-300"}, MoneyText{"-0.5", "-0.5"},
                                           MoneyText{"0", "0"}, MoneyText{"-0", "0"},
                                           MoneyText{"0.00005", "0.0001"}, MoneyText{"12.34567", "12.3457"}));

TEST(Money, RefusesWhatIsNotADecimalNumber) {
  EXPECT_FALSE(Money::Parse("").has_value());
  EXPECT_FALSE(Money::Parse("12a").has_value());
  EXPECT_FALSE(Money::Parse("1e3").has_value());
  EXPECT_FALSE(Money::Parse("-").has_value());
}

TEST(Money, AddsAndNegatesExactly) {
  Money sum;
  for (int i = 0; i < 10; ++i) sum += *Money::Parse("0.1");
  EXPECT_EQ(sum.ToText(), "1");
  EXPECT_EQ((-*Money::Parse("1500")).ToText(), "-1500");
  EXPECT_EQ((*Money::Parse("3000") - *Money::Parse("5000")).ToText(), "-2000");
  EXPECT_TRUE(Money().IsZero());
}

TEST(Money, GroupsTheWholePartInThousandsForAReport) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"0", "0"},           {"999", "999"},         {"1000", "1,000"},          {"1234500", "1,234,500"},
      {"-1500", "-1,500"},  {"-999", "-999"},       {"250.5", "250.5"},         {"123456.0625", "123,456.0625"},
      {"-100000", "-100,000"},
  };
  for (const auto& [plain, grouped] : cases) EXPECT_EQ(Money::Parse(plain)->ToGroupedText(), grouped) << plain;
}

TEST(ReadAmount, ReadsByTheSystemsNumberRule) {
  EXPECT_EQ(ReadAmount("").ToText(), "0");
  EXPECT_EQ(ReadAmount("abc").ToText(), "0");
  EXPECT_EQ(ReadAmount(" -1500.0000 ").ToText(), "-1500");
  EXPECT_EQ(ReadAmount("250.5x").ToText(), "250.5");
}

}  // namespace
}  // namespace tq
