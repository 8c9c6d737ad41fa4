/*
 * Checks the helpers that cut delimited text into values and prepare values for SQL text.
 * NextToken consumes the caller's string: it returns what stands before the delimiter and leaves
 * what follows it, so repeated calls walk through the values. RecordingHost collects the message
 * boxes for the tests to look at.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include "support/recording_host.h"

namespace tq {
namespace {

// The last value has no delimiter after it and takes all that is left. From then on the result is
// empty, the same as for the gap between two commas, so the result alone does not tell the end
// from an empty value.
TEST(NextToken, TakesDelimitedValuesOneAfterTheOther) {
  test::RecordingHost host;
  std::string text = "a,b,,c";
  EXPECT_EQ(NextToken(text, ",", host), "a");
  EXPECT_EQ(NextToken(text, ",", host), "b");
  EXPECT_EQ(NextToken(text, ",", host), "");
  EXPECT_EQ(NextToken(text, ",", host), "c");
  EXPECT_EQ(text, "");
  EXPECT_EQ(NextToken(text, ",", host), "");
  EXPECT_TRUE(host.boxes.empty());
}

TEST(NextToken, UsesTheWholeDelimiterWithCaseSignificant) {
  test::RecordingHost host;
  std::string text = "x and y";
  EXPECT_EQ(NextToken(text, " and ", host), "x");
  EXPECT_EQ(text, "y");
  std::string upper = "x AND y";
  EXPECT_EQ(NextToken(upper, " and ", host), "x AND y");
  EXPECT_EQ(upper, "");
  std::string chinese = "學費；管理";
  EXPECT_EQ(NextToken(chinese, "；", host), "學費");
  EXPECT_EQ(chinese, "管理");
}

TEST(NextToken, EmptyDelimiterShowsTheBoxAndChangesNothing) {
  test::RecordingHost host;
  std::string text = "a,b";
  EXPECT_EQ(NextToken(text, "", host), "");
  // A loop that runs until the text is empty would not end with an empty delimiter, since nothing
  // is consumed.
  EXPECT_EQ(text, "a,b");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "參考字串不可以空白！");
  EXPECT_EQ(host.boxes[0].caption, "學費管理--學生收費整批複製結轉");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
}

TEST(NextToken, BlankDelimiterSplitsTheCommandLine) {
  std::string text = "U01  01";
  EXPECT_EQ(NextToken(text), "U01");
  EXPECT_EQ(NextToken(text), "");
  EXPECT_EQ(NextToken(text), "01");
  EXPECT_EQ(NextToken(text), "");
}

// Both forms double each quote, but only the quoted one trims outer blanks and adds the enclosing
// quotes: " 01 " gives '01' quoted and keeps its blanks pasted.
struct QuoteCase {
  std::string value;
  std::string quoted;
  std::string pasted;
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, QuotesAndPastesValues) {
  EXPECT_EQ(QuoteSqlText(GetParam().value), GetParam().quoted);
  EXPECT_EQ(PasteText(GetParam().value), GetParam().pasted);
}

INSTANTIATE_TEST_SUITE_P(Values, QuoteTest,
                         ::testing::Values(QuoteCase{"O'Neil", "'O''Neil'", "O''Neil"}, QuoteCase{"", "''", ""},
                                           QuoteCase{"   ", "''", "   "}, QuoteCase{" 01 ", "'01'", " 01 "},
                                           QuoteCase{"x'';--", "'x'''';--'", "x'''';--"},
                                           QuoteCase{"學費", "'學費'", "學費"}));

TEST(TrimText, RemovesBlanksAtBothEndsOnly) {
  EXPECT_EQ(TrimText("  A 1  "), "A 1");
  EXPECT_EQ(TrimText(""), "");
  EXPECT_EQ(TrimText("   "), "");
  EXPECT_EQ(TrimText(" 班級 "), "班級");
}

}  // namespace
}  // namespace tq
