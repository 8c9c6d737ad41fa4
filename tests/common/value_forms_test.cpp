/*
 * Checks the conversions of month, date and number texts against tables of worked examples. Months
 * and dates appear in two forms: ROC years as a clerk types them, and Gregorian years, which are
 * 1911 higher. Most tables are passed by INSTANTIATE_TEST_SUITE_P to a fixture's GetParam(), one
 * row a test; the conversion table differs, with one function and its whole list of examples a
 * test. The byte counts and whole numbers are checked by plain tests. The tests share no state and
 * may run in any order, and the month-word test also feeds its result to the month box's check.
 */
#include "common/value_forms.h"

#include <gtest/gtest.h>

#include "common/number_text.h"

namespace tq {
namespace {

struct Conversion {
  std::string input;
  // An empty text is the answer to input that cannot be converted, such as "945" for
  // ToStoredFeeYm.
  std::string expected;
};

using ConvertFn = std::string (*)(std::string_view);
// The function is held as a plain pointer, so only one that takes a string_view and returns a
// string fits this table. The name becomes part of the test's name: it must be unique here and
// hold only letters, digits and underscores, or GoogleTest refuses it.
struct ConversionCase {
  const char* name;
  ConvertFn convert;
  std::vector<Conversion> cases;
};

class ValueFormTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ValueFormTest, ConvertsEveryWorkedExample) {
  for (const Conversion& c : GetParam().cases) {
    // EXPECT, not ASSERT, so that one wrong example does not hide those after it. The message
    // gives the function and the input because all of a function's examples run inside one test.
    EXPECT_EQ(GetParam().convert(c.input), c.expected) << GetParam().name << "(\"" << c.input << "\")";
  }
}

// ToStoredFeeYm adds 1911 to the year: "94/05" gives 94 + 1911 = 2005, so "200505". ToRocDate
// takes it off and keeps at least two digits of year: "19150101" gives year 4, so "040101".
// FormatYearMonth drops the slash before it counts digits, so "94/5" comes back as "945", too
// short to split. The month steps carry over the year: "200501" goes back to "200412". The lambda
// at the end names each test after its function instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Forms, ValueFormTest,
    ::testing::Values(
        ConversionCase{"StripSlashes", StripSlashes,
                       {{"94/05", "9405"}, {"  9/4/05", "  9405"}, {"", ""}, {"2009/03/15", "20090315"}}},
        ConversionCase{"FormatYearMonth", FormatYearMonth,
                       {{"9405", "94/05"},
                        {"10001", "100/01"},
                        {"09405", "94/05"},
                        {"94/05", "94/05"},
                        {"200505", "2005/05"},
                        {"123", "123"},
                        {"94/5", "945"}}},
        ConversionCase{"ToStoredFeeYm", ToStoredFeeYm,
                       {{"9405", "200505"},
                        {"94/05", "200505"},
                        {"100/01", "201101"},
                        {" 9401 ", "200501"},
                        {"9412", "200512"},
                        {"945", ""},
                        {"", ""},
                        {"9///", ""}}},
        ConversionCase{"ToRocDate", ToRocDate,
                       {{"20090315", "980315"},
                        {"2009/03/15", "980315"},
                        {"20110105", "1000105"},
                        {"200505", "9405"},
                        {"20050301", "940301"},
                        {"1915", ""},
                        {"19150101", "040101"}}},
        ConversionCase{"FormatRocDate", FormatRocDate,
                       {{"980315", "98/03/15"},
                        {"1000105", "100/01/05"},
                        {"0980315", "98/03/15"},
                        {"20090315", "2009/03/15"},
                        {"9803", ""},
                        {"   ", "   "},
                        {"", ""}}},
        ConversionCase{"PreviousStoredMonth", PreviousStoredMonth,
                       {{"200505", "200504"}, {"200501", "200412"}, {"200510", "200509"}, {"201101", "201012"}}},
        ConversionCase{"NextStoredMonth", NextStoredMonth,
                       {{"200504", "200505"}, {"200512", "200601"}, {"200509", "200510"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct YearMonthCase {
  std::string text;
  bool valid;
};

class IsYearMonthTest : public ::testing::TestWithParam<YearMonthCase> {};

TEST_P(IsYearMonthTest, TellsValidMonths) { EXPECT_EQ(IsYearMonth(GetParam().text), GetParam().valid); }

// The last two digits are the month, 01 to 12, and what stands before them is the year, which must
// be there and not be zero: "1/01" holds, while "0005" (year 0) and "05" (no year) do not.
INSTANTIATE_TEST_SUITE_P(Months, IsYearMonthTest,
                         ::testing::Values(YearMonthCase{"9405", true}, YearMonthCase{"94/05", true},
                                           YearMonthCase{"100/01", true}, YearMonthCase{"1/01", true},
                                           YearMonthCase{"9413", false}, YearMonthCase{"9400", false},
                                           YearMonthCase{"0005", false}, YearMonthCase{"94/13", false},
                                           YearMonthCase{"05", false}, YearMonthCase{"", false}));

struct TypedMonthCase {
  std::string typed;
  TypedMonthVerdict verdict;
  // The text the check gives back: the slashed form when accepted, the typed text unchanged when
  // refused, blanks included ("945 " stays "945 "), and empty when nothing but blanks was typed.
  std::string shown;
};

class CheckTypedMonthTest : public ::testing::TestWithParam<TypedMonthCase> {};

TEST_P(CheckTypedMonthTest, AcceptsAndRewritesOrRefuses) {
  const TypedMonthCheck check = CheckTypedMonth(GetParam().typed);
  EXPECT_EQ(check.verdict, GetParam().verdict) << GetParam().typed;
  EXPECT_EQ(check.shown, GetParam().shown);
}

// The box is stricter than FormatYearMonth, which turns "200505" into "2005/05" and "94/5" into
// "945"; here both are refused and left as typed. A leading zero is still dropped, so "09405" is
// accepted as "94/05".
INSTANTIATE_TEST_SUITE_P(
    MonthBox, CheckTypedMonthTest,
    ::testing::Values(TypedMonthCase{"9405", TypedMonthVerdict::Accepted, "94/05"},
                      TypedMonthCase{"94/05", TypedMonthVerdict::Accepted, "94/05"},
                      TypedMonthCase{"09405", TypedMonthVerdict::Accepted, "94/05"},
                      TypedMonthCase{"10001", TypedMonthVerdict::Accepted, "100/01"},
                      TypedMonthCase{"", TypedMonthVerdict::Empty, ""},
                      TypedMonthCase{"9413", TypedMonthVerdict::Refused, "9413"},
                      TypedMonthCase{"9400", TypedMonthVerdict::Refused, "9400"},
                      TypedMonthCase{"0005", TypedMonthVerdict::Refused, "0005"},
                      TypedMonthCase{"945", TypedMonthVerdict::Refused, "945"},
                      TypedMonthCase{"94/5", TypedMonthVerdict::Refused, "94/5"},
                      TypedMonthCase{"200505", TypedMonthVerdict::Refused, "200505"},
                      // Other characters would read as a month and give 28515x.
                      TypedMonthCase{"9405x", TypedMonthVerdict::Refused, "9405x"},
                      TypedMonthCase{"94/05'", TypedMonthVerdict::Refused, "94/05'"},
                      TypedMonthCase{"94.05", TypedMonthVerdict::Refused, "94.05"},
                      TypedMonthCase{"九四05", TypedMonthVerdict::Refused, "九四05"},
                      // Blanks are dropped before the test, wherever they stand.
                      TypedMonthCase{"9405 ", TypedMonthVerdict::Accepted, "94/05"},
                      TypedMonthCase{" 94/05", TypedMonthVerdict::Accepted, "94/05"},
                      TypedMonthCase{"94 05", TypedMonthVerdict::Accepted, "94/05"},
                      TypedMonthCase{"10001 ", TypedMonthVerdict::Accepted, "100/01"},
                      TypedMonthCase{"   ", TypedMonthVerdict::Empty, ""},
                      TypedMonthCase{"945 ", TypedMonthVerdict::Refused, "945 "},
                      TypedMonthCase{"9413 ", TypedMonthVerdict::Refused, "9413 "},
                      TypedMonthCase{" 9405x", TypedMonthVerdict::Refused, " 9405x"}));

struct MonthWordCase {
  std::string word;
  // Today's month is passed in, so the expected texts do not depend on the clock.
  CalendarMonth today;
  std::string typed;  // empty: refused
};

class MonthWordTest : public ::testing::TestWithParam<MonthWordCase> {};

// The scheduled run's month is the one a clerk would type that day, and the
// month box takes it as typed.
TEST_P(MonthWordTest, GivesTheMonthAClerkWouldType) {
  const MonthWordCase& c = GetParam();
  const std::string typed = TypedMonthOfWord(c.word, c.today);
  EXPECT_EQ(typed, c.typed) << c.word << " " << c.today.year << "-" << c.today.month;
  // A refused word gives an empty text, which the month box would call Empty, not Accepted, so
  // only a real month goes on to the second check.
  if (!typed.empty()) {
    EXPECT_EQ(CheckTypedMonth(typed).verdict, TypedMonthVerdict::Accepted);
  }
}

// January 2027 is ROC year 2027 - 1911 = 116, so "current" is "11601" and "previous" falls in
// December of year 115, "11512". Year 1 is padded to "0101" to keep four digits, and the month
// before it would lie in year 0, so it is refused. The words are matched by exact case.
INSTANTIATE_TEST_SUITE_P(
    Words, MonthWordTest,
    ::testing::Values(MonthWordCase{"current", {2005, 5}, "9405"},
                      MonthWordCase{"previous", {2005, 5}, "9404"},
                      // A year's turn.
                      MonthWordCase{"current", {2027, 1}, "11601"},
                      MonthWordCase{"previous", {2027, 1}, "11512"},
                      MonthWordCase{"previous", {2026, 12}, "11511"},
                      // The ROC century's edge: year 99 to year 100.
                      MonthWordCase{"current", {2010, 12}, "9912"},
                      MonthWordCase{"current", {2011, 1}, "10001"},
                      MonthWordCase{"previous", {2011, 1}, "9912"},
                      MonthWordCase{"previous", {2011, 2}, "10001"},
                      // ROC year 1 is the first month there is.
                      MonthWordCase{"current", {1912, 1}, "0101"},
                      MonthWordCase{"previous", {1912, 1}, ""},
                      MonthWordCase{"last", {2027, 1}, ""},
                      MonthWordCase{"Current", {2027, 1}, ""},
                      MonthWordCase{"", {2027, 1}, ""}));

// The count is of Big5 bytes, not of the UTF-8 bytes the string holds: "學費" is six bytes in UTF-8
// but counts as 4.
TEST(AnsiByteLength, CountsChineseAsTwoBytesAndUnmappableAsOne) {
  EXPECT_EQ(AnsiByteLength("9405"), 4u);
  EXPECT_EQ(AnsiByteLength("學費"), 4u);
  EXPECT_EQ(AnsiByteLength("a學"), 3u);
  EXPECT_EQ(AnsiByteLength(""), 0u);
  EXPECT_EQ(AnsiByteLength("\xF0\x9F\x98\x80"), 1u);  // an emoji Big5 cannot hold
}

struct NumberCase {
  std::string text;
  // Compared as text, so the written form counts too: "1500.0000" must come out as "1500" and ".5"
  // as "0.5".
  std::string number;
};

class ReadNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, ReadsTheLeadingNumber) { EXPECT_EQ(ReadNumberText(GetParam().text), GetParam().number); }

// Blanks are skipped even between digits, and reading stops at the first character that cannot
// belong to the number: " 1 500.50x" gives "1500.5". Text with no digit to read, a lone "-"
// included, gives "0".
INSTANTIATE_TEST_SUITE_P(Texts, ReadNumberTest,
                         ::testing::Values(NumberCase{"94/", "94"}, NumberCase{"", "0"}, NumberCase{"abc", "0"},
                                           NumberCase{" 1 500.50x", "1500.5"}, NumberCase{"-300", "-300"},
                                           NumberCase{"05", "5"}, NumberCase{"1500.0000", "1500"},
                                           NumberCase{"-", "0"}, NumberCase{".5", "0.5"},
                                           NumberCase{"3 rows", "3"}));

// The fraction is cut towards zero, so "-2.5" gives -2 where rounding down would give -3. A number
// too large for 64 bits stops at INT64_MAX instead of wrapping round.
TEST(ReadWholeNumber, TruncatesAndClamps) {
  EXPECT_EQ(ReadWholeNumber("3.9"), 3);
  EXPECT_EQ(ReadWholeNumber("-2.5"), -2);
  EXPECT_EQ(ReadWholeNumber(""), 0);
  EXPECT_EQ(ReadWholeNumber("99999999999999999999999"), INT64_MAX);
}

}  // namespace
}  // namespace tq
