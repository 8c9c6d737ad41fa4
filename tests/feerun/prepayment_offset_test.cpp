// Prepayments not yet applied become one offset line per student, and are
// offset once only, however often and in whichever order months are run.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/money.h"
#include "data/db_error.h"
#include "fee_run_fixture.h"

namespace tq::test {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class PrepaymentOffsetTest : public FeeRunTest {
 protected:
  // The offset lines of a student, over every month.
  std::string OffsetTotal(const std::string& stud) {
    return ReadAmount(Scalar("SELECT SUM(ADJ_AMT) FROM TQT08 WHERE FEE_KIND='Z1' AND STUD_NO='" + stud + "'"))
        .ToText();
  }
  std::vector<std::string> Offsets(const std::string& stud) {
    std::vector<std::string> all;
    for (const std::string month : {"200504", "200505", "200506"}) {
      for (const std::string& line : LinesOf(stud, month)) {
        if (line.find("|Z1|") != std::string::npos) all.push_back(month + ":" + line);
      }
    }
    return all;
  }
};

TEST_P(PrepaymentOffsetTest, TwoPrepaymentsBecomeOneOffsetLineAndAreMarkedApplied) {
  Student("S1");
  Prepayment("S1", "3000", "C01");
  Prepayment("S1", "2000", "C01", "N", "C77");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|1000|Z1|1|-5000|0|-5000||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1|C01|3000|C01|Y", "01|S1|C01|2000|C01|Y"));
  EXPECT_THAT(Summaries(), UnorderedElementsAre("S1|1|-5000|0|-5000|0|U01|ZZZZZZ|U01"));
}

TEST_P(PrepaymentOffsetTest, OnlyCurrentMembersPrepaymentsForTheClassPrefixAreApplied) {
  Student("S1");
  Student("S2", "1", "20050101", "20050601");  // left the class
  Student("S4");
  Prepayment("S1", "100", "C02");              // another class prefix
  Prepayment("S2", "200", "C01");
  Prepayment("S3", "300", "C01");              // not in the class
  Prepayment("S4", "400", "C01", "N", "", "02");  // another branch
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(Lines(), IsEmpty());
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1||100|C02|N", "01|S2||200|C01|N", "01|S3||300|C01|N",
                                                  "02|S4||400|C01|N"));
}

TEST_P(PrepaymentOffsetTest, PrepaymentsAddingUpToZeroGiveAZeroOffsetLine) {
  Student("S1");
  Student("S2");
  Prepayment("S1", "500", "C01");
  Prepayment("S1", "-500", "C01");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(Lines(), UnorderedElementsAre("S1|1000|Z1|1|0|0|0||NULL|ZZZZZZ|U01"));
}

TEST_P(PrepaymentOffsetTest, OfTwoClassesSharingThePrefixTheFirstRunAppliesIt) {
  Student("S1", "0", "20050101", "20050101", "C01A");
  Student("S1", "0", "20050101", "20050101", "C01B");
  Prepayment("S1", "900", "C01");
  ASSERT_TRUE(Run("94/05", "C01B").done);
  ASSERT_TRUE(Run("94/05", "C01A").done);
  EXPECT_EQ(Lines("200505", "C01B").size(), 1u);
  EXPECT_THAT(Lines("200505", "C01A"), IsEmpty());
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1|C01B|900|C01|Y"));
}

TEST_P(PrepaymentOffsetTest, ARerunOfTheMonthGivesTheSameOffsetLines) {
  Student("S1");
  Prepayment("S1", "3000", "C01");
  ASSERT_TRUE(Run().done);
  const std::vector<std::string> once = Snapshot();
  ASSERT_TRUE(Run().done);
  EXPECT_EQ(Snapshot(), once);
}

TEST_P(PrepaymentOffsetTest, AStudentSavedByHandGetsHisOffsetButNoSummaryRow) {
  Student("S1");
  Summary({.stud = "S1", .coll = "100", .month = "200505"});
  Prepayment("S1", "700", "C01");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|1000|Z1|1|-700|0|-700||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(Summaries(), UnorderedElementsAre("S1|2|100|0|100|0|CLERK|CLERK|CLERK"));
}

TEST_P(PrepaymentOffsetTest, AGivenStudentOnlyHasHisPrepaymentsApplied) {
  Student("S1");
  Student("S2");
  Prepayment("S1", "100", "C01");
  Prepayment("S2", "200", "C01");
  FeeRunRequest request = Request();
  request.StudNo = "S2";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(Lines(), UnorderedElementsAre("S2|1000|Z1|1|-200|0|-200||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1||100|C01|N", "01|S2|C01|200|C01|Y"));
}

// A prepayment applied in April stays in April's offset line: running May,
// May again, and April again never offsets it a second time, while a new
// prepayment is offset in the month that is run next.
TEST_P(PrepaymentOffsetTest, APrepaymentIsOffsetOnceWhateverIsRunAgain) {
  Student("S1");
  Prepayment("S1", "1000", "C01");
  ASSERT_TRUE(Run("9404").done);
  EXPECT_THAT(Offsets("S1"), UnorderedElementsAre("200504:S1|1000|Z1|1|-1000|0|-1000||NULL|ZZZZZZ|U01"));

  Prepayment("S1", "300", "C01");
  ASSERT_TRUE(Run("9405").done);
  ASSERT_TRUE(Run("9405").done);
  ASSERT_TRUE(Run("9404").done);
  ASSERT_TRUE(Run("9405").done);
  EXPECT_THAT(Offsets("S1"), UnorderedElementsAre("200504:S1|1000|Z1|1|-1000|0|-1000||NULL|ZZZZZZ|U01",
                                                  "200505:S1|1000|Z1|1|-300|0|-300||NULL|ZZZZZZ|U01"));
  EXPECT_EQ(OffsetTotal("S1"), "-1300");
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1|C01|1000|C01|Y", "01|S1|C01|300|C01|Y"));

  // A further prepayment gets a line of its own beside the kept one.
  Prepayment("S1", "50", "C01");
  ASSERT_TRUE(Run("9405").done);
  EXPECT_EQ(OffsetTotal("S1"), "-1350");
  // April's offset left a credit, which May brings forward.
  EXPECT_THAT(Summaries("200505"), UnorderedElementsAre("S1|1|-350|0|-350|0|U01|ZZZZZZ|U01",
                                                        "S1|2|-1000|0|-1000|0|U01|ZZZZZZ|U01"));
}

// Without an offset line of another month, the month's offset is replaced
// on every rerun, as before: a prepayment that arrived since is summed in.
TEST_P(PrepaymentOffsetTest, AStudentOffsetOnlyInTheFeeMonthHasHisOffsetRebuilt) {
  Student("S1");
  Prepayment("S1", "1000", "C01");
  ASSERT_TRUE(Run("9405").done);
  Prepayment("S1", "300", "C01");
  ASSERT_TRUE(Run("9405").done);
  EXPECT_THAT(Offsets("S1"), UnorderedElementsAre("200505:S1|1000|Z1|1|-1300|0|-1300||NULL|ZZZZZZ|U01"));
}

// When marking the prepayments fails, the offset line written just before
// is undone with the whole class: no prepayment is ever marked without its
// line, nor a line written without its marking.
TEST_P(PrepaymentOffsetTest, TheOffsetLineAndTheMarkingAreUndoneWithTheClass) {
  Student("S1");
  Prepayment("S1", "1000", "C01");
  if (GetParam() == DatabaseKind::SQLite) {
    Exec("CREATE TRIGGER TQM06_LOCKED BEFORE UPDATE ON TQM06 WHEN NEW.PROC_YN='Y' "
         "BEGIN SELECT RAISE(ABORT, 'prepayments locked'); END");
  } else {
    Exec("CREATE TRIGGER TQM06_LOCKED BEFORE UPDATE ON TQM06 FOR EACH ROW "
         "IF NEW.PROC_YN='Y' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='prepayments locked'; END IF");
  }
  const ClassRunOutcome outcome = RunInClassLoop(Request());
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.failedStep, "沖銷預收款");
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_NE(outcome.error->Description().find("prepayments locked"), std::string::npos);
  EXPECT_THAT(Lines(), IsEmpty());
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1||1000|C01|N"));
  EXPECT_THAT(Summaries(), IsEmpty());
  EXPECT_NE(std::find(log_.begin(), log_.end(), "-- ROLLBACK"), log_.end());

  Exec("DROP TRIGGER TQM06_LOCKED");
  ASSERT_TRUE(RunInClassLoop(Request()).done);
  EXPECT_THAT(Lines(), UnorderedElementsAre("S1|1000|Z1|1|-1000|0|-1000||NULL|ZZZZZZ|U01"));
}

TQ_ON_BOTH_DATABASES(PrepaymentOffsetTest);

}  // namespace
}  // namespace tq::test
