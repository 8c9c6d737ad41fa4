// Which fee months fit a class: from the month it opened to one month after
// the latest month of its automatic fee lines, on both databases. C01 opened
// 94/03 and was run for 94/03 and 94/05 (not 94/04); a clerk's own line of
// 94/08 and another branch's class of the same number do not count.
#include <gtest/gtest.h>

#include "common/text_helpers.h"
#include "fee_run_fixture.h"
#include "feerun/class_month_fit.h"

namespace tq::test {
namespace {

// A case pairs a typed month with the full text expected back, so the reason's wording is tested
// along with the limits.
struct MonthCase {
  std::string name;
  std::string classNo;
  std::string month;   // as typed
  std::string reason;  // empty: the month fits
};

class ClassMonthFitTest : public FeeRunTest {
 protected:
  // Sets up classes whose limits differ: C01 runs from 94/03 to 94/06, N'1 from 94/03 to 94/04,
  // and U01 has neither a start nor a run to measure from.
  void SetUp() override {
    FeeRunTest::SetUp();
    // A skip or failure in the base SetUp ends that function alone, so without this return the
    // inserts below would still be tried.
    if (IsSkipped() || HasFailure()) return;
    ClassRow("01", "C01", "20050301");
    ClassRow("01", "N'1", "20050301");  // opened, never run
    ClassRow("01", "U01", "");          // no start date
    ClassRow("02", "C01", "20040901");
    Line({.stud = "S1", .kind = "A1", .month = "200503", .entryId = "ZZZZZZ"});
    Line({.stud = "S1", .kind = "Z2", .month = "200505", .entryId = "ZZZZZZ"});
    // This line and the next would widen the limit if counted: the clerk's 94/08 would let 94/09
    // fit, and branch 02's 94/12 would move the limit to 95/01.
    Line({.stud = "S1", .kind = "A1", .month = "200508", .entryId = "CLERK"});
    Line({.stud = "S1", .kind = "A1", .month = "200512", .entryId = "ZZZZZZ", .branch = "02"});
  }

  // An empty start date becomes an unquoted NULL, not an empty text. The key goes through
  // PasteText because N'1 holds a quote that would end the literal; branch and date are pasted as
  // given and must hold none.
  void ClassRow(const std::string& branch, const std::string& key, const std::string& startDate) {
    const std::string start = startDate.empty() ? "NULL" : "'" + startDate + "'";
    Exec("INSERT INTO TQM02 (BRANCH,CLASS_KEY,CLASS_NO,CLASS_NAME_CHI,ST_DATE,CLASS_KIND,CLASS_YEAR,STATUS_CODE) "
         "VALUES ('" + branch + "','" + PasteText(key) + "','" + PasteText(key) + "','班'," + start + ",'K','94','1')");
  }
};

TEST_P(ClassMonthFitTest, AMonthOutsideTheClassesMonthsIsToldWithItsReason) {
  const std::vector<MonthCase> cases = {
      {"slip for 9405", "C01", "0101", "01/01（民國 1 年 1 月）早於本班級開班月份 94/03"},
      {"month before the start", "C01", "94/02", "94/02（民國 94 年 2 月）早於本班級開班月份 94/03"},
      {"start month, an old rerun", "C01", "9403", ""},
      {"a month never run between run months", "C01", "9404", ""},
      {"rerun of the latest month", "C01", "9405", ""},
      {"the next month", "C01", "9406", ""},
      {"a gap of a month", "C01", "9407", "94/07（民國 94 年 7 月）晚於本班級最後轉檔月份 94/05 的下一個月 94/06"},
      {"past a clerk's own line", "C01", "9409", "94/09（民國 94 年 9 月）晚於本班級最後轉檔月份 94/05 的下一個月 94/06"},
      {"years on", "C01", "10001", "100/01（民國 100 年 1 月）晚於本班級最後轉檔月份 94/05 的下一個月 94/06"},
      {"never run: its start month", "N'1", "9403", ""},
      {"never run: the month after", "N'1", "9404", ""},
      {"never run: two months after", "N'1", "9405",
       "94/05（民國 94 年 5 月）晚於本班級開班月份 94/03 的下一個月 94/04（本班級尚未轉檔）"},
      {"no start date, never run", "U01", "0101", ""},
  };
  for (const MonthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // U01 returns an empty reason even for 01/01, since it has no start month and no run to
    // compare with.
    EXPECT_EQ(MonthMisfitReason(c.month, LoadClassMonths(*data_, "01", c.classNo)), c.reason);
  }
}

TEST_P(ClassMonthFitTest, TheMisfitsAreTheClassesTheMonthDoesNotFitInTheOrderGiven) {
  // For 94/05 C01 fits as a rerun of its latest month and U01 has no limits, while N'1 ended at
  // 94/04.
  const std::vector<MonthMisfit> misfits = MonthMisfits(*data_, "01", "9405", {"U01", "N'1", "C01"});
  // An assertion, because the next line reads the first element.
  ASSERT_EQ(misfits.size(), 1u);
  EXPECT_EQ(misfits[0].classNo, "N'1");
  EXPECT_EQ(MisfitLines(misfits),
            "班級 N'1：94/05（民國 94 年 5 月）晚於本班級開班月份 94/03 的下一個月 94/04（本班級尚未轉檔）");
  EXPECT_TRUE(MonthMisfits(*data_, "01", "94/04", {"C01", "N'1", "U01"}).empty());
}

TQ_ON_BOTH_DATABASES(ClassMonthFitTest);

TEST(ClassMonthFitQuestionTest, TheQuestionNamesTheMonthInWordsAndAtMostTenClasses) {
  std::vector<MonthMisfit> misfits;
  // The numbers run from E9411 to E9422, so the tenth is E9420 and two are left over.
  for (int i = 1; i <= 12; ++i) misfits.push_back({"E94" + std::to_string(10 + i), "01/01（民國 1 年 1 月）早於本班級開班月份 94/03"});
  const std::string question = MonthMisfitQuestion("01/01", misfits);
  // Searching backwards from position 0 can match at the start alone, so this checks the opening
  // words.
  EXPECT_EQ(question.rfind("轉檔月份 01/01（民國 1 年 1 月）不在下列班級的轉檔月份內", 0), 0u) << question;
  EXPECT_NE(question.find("\n班級 E9420：01/01（民國 1 年 1 月）早於本班級開班月份 94/03\n……另有 2 個班級"), std::string::npos)
      << question;
  EXPECT_EQ(question.find("E9421"), std::string::npos);
}

}  // namespace
}  // namespace tq::test
