// What a run removes before it writes: its own earlier rows of the class and
// fee month, and nothing that a clerk saved or that belongs elsewhere.
#include <gtest/gtest.h>

#include "fee_run_fixture.h"
#include "feerun/class_run.h"
#include "feerun/earlier_rows_removal.h"

namespace tq::test {
namespace {

using ::testing::UnorderedElementsAre;
using ::testing::IsEmpty;

// Checks the removal a fee run makes before it writes, by planting rows, running class C01 for
// 200505 and reading the tables back. One case rebuilds the removal and count texts from a
// ClassRun and looks for them in the run's log; the others compare the rows that remain. An entry
// id of ZZZZZZ marks a planted row as automatic, while the default CLERK marks it as saved by
// hand. Most cases plant no template, so nothing new covers up what was removed.
class EarlierRowsRemovalTest : public FeeRunTest {
 protected:
  // The texts of the removal as the run builds them for a request.
  struct Texts {
    std::string reset, resetCount, lines, linesCount, summaries, summariesCount;
  };
  // The log is searched for whole texts, so these values must equal what the run works out itself:
  // the fixture's user U01, fee month 200505 from "94/05", the month before it, and the same fixed
  // clock.
  Texts TextsFor(const FeeRunRequest& request) {
    ClassRun run{request, "U01", "200505", "200504", "('')", clock_};
    return {PrepaymentResetStatement(run), PrepaymentResetCount(run), AutoFeeLineDeletion(run),
            AutoFeeLineCount(run),          AutoSummaryRowDeletion(run), AutoSummaryRowCount(run)};
  }
};

TEST_P(EarlierRowsRemovalTest, AFreshClassRunsEachStatementAndCountOnce) {
  Student("S1");
  Template("0001", "A1", "2", "3000");
  ASSERT_TRUE(Run().done);
  const Texts t = TextsFor(Request());
  EXPECT_EQ(TimesIssued(t.reset), 1);
  EXPECT_EQ(TimesIssued(t.resetCount), 1);
  EXPECT_EQ(TimesIssued(t.lines), 1);
  EXPECT_EQ(TimesIssued(t.linesCount), 1);
  EXPECT_EQ(TimesIssued(t.summaries), 1);
  EXPECT_EQ(TimesIssued(t.summariesCount), 1);
}

TEST_P(EarlierRowsRemovalTest, RowsSavedByHandSurviveAndTheirStudentIsLeftOut) {
  Student("S1");
  Student("S2");
  Template("0001", "A1", "2", "3000");
  // S1's clerk saved a line, an offset line and a summary row of the fee month.
  Line({.stud = "S1", .kind = "B1", .amount = "700", .month = "200505"});
  Line({.stud = "S1", .kind = "Z1", .way = "1", .amount = "-100", .month = "200505", .seq = "1000"});
  Summary({.stud = "S1", .coll = "600", .month = "200505"});
  Prepayment("S1", "100", "XXX", "Y", "C01");

  ASSERT_TRUE(Run().done);
  // Both lines read back as planted: the adjusted amount was left empty and so took the fee, 700
  // and -100. The template's A1 line of 3000 is absent for S1.
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|B1|2|700|0|700|||CLERK|CLERK",
                                         "S1|1000|Z1|1|-100|0|-100|||CLERK|CLERK"));
  // S2, with no rows of its own for the month, is charged the template's 3000 and shows what an
  // automatic row looks like next to S1's untouched 600.
  EXPECT_THAT(Summaries(), UnorderedElementsAre("S1|2|600|0|600|0|CLERK|CLERK|CLERK",
                                       "S2|2|3000|0|3000|0|U01|ZZZZZZ|U01"));
  // A hand-saved offset line frees no prepayment.
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1|C01|100|XXX|Y"));
}

TEST_P(EarlierRowsRemovalTest, AnAutomaticOffsetLineFreesEveryAppliedPrepaymentOfTheClass) {
  Student("S1");
  Line({.stud = "S1", .kind = "Z1", .way = "1", .amount = "-500", .month = "200505", .seq = "1000",
        .entryId = "ZZZZZZ"});
  // ACTIVE_YM names no class, so the offset does not take them up again.
  Prepayment("S1", "300", "XXX", "Y", "C01");
  Prepayment("S1", "200", "YYY", "Y", "C01");
  Prepayment("S1", "50", "XXX", "Y", "C02");          // another class
  Prepayment("S1", "60", "XXX", "Y", "C01", "02");    // another branch
  Prepayment("S2", "70", "XXX", "Y", "C01");          // no offset line

  ASSERT_TRUE(Run().done);
  // Two of the five turn to N, whatever their ACTIVE_YM says. The other three each differ in one
  // respect, class, branch or student, and keep Y.
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1|C01|200|YYY|N", "01|S1|C01|300|XXX|N", "01|S1|C02|50|XXX|Y",
                                         "01|S2|C01|70|XXX|Y", "02|S1|C01|60|XXX|Y"));
  EXPECT_THAT(LinesOf("S1"), IsEmpty());
}

TEST_P(EarlierRowsRemovalTest, OtherMonthsClassesAndBranchesKeepTheirAutomaticRows) {
  Student("S1");
  // The first entry is the run's own month, class and branch; each of the others changes exactly
  // one of the three, so a condition dropped from a deletion shows up as a lost row.
  for (const auto& [month, cls, branch] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"200505", "C01", "01"}, {"200506", "C01", "01"}, {"200505", "C02", "01"}, {"200505", "C01", "02"}}) {
    Line({.stud = "S1", .kind = "A1", .amount = "10", .month = month, .entryId = "ZZZZZZ", .classNo = cls,
          .branch = branch});
    Summary({.stud = "S1", .coll = "10", .month = month, .entryId = "ZZZZZZ", .classNo = cls, .branch = branch});
  }
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(Lines("200505"), IsEmpty());
  EXPECT_THAT(Summaries("200505"), IsEmpty());
  EXPECT_THAT(Lines("200506"), UnorderedElementsAre("S1|0001|A1|2|10|0|10|||ZZZZZZ|ZZZZZZ"));
  EXPECT_THAT(Lines("200505", "C02"), UnorderedElementsAre("S1|0001|A1|2|10|0|10|||ZZZZZZ|ZZZZZZ"));
  EXPECT_THAT(Lines("200505", "C01", "02"), UnorderedElementsAre("S1|0001|A1|2|10|0|10|||ZZZZZZ|ZZZZZZ"));
  EXPECT_EQ(Summaries("200506").size(), 1u);
  EXPECT_EQ(Summaries("200505", "C02").size(), 1u);
  EXPECT_EQ(Summaries("200505", "C01", "02").size(), 1u);
}

TEST_P(EarlierRowsRemovalTest, AGivenStudentNarrowsEveryRemoval) {
  // Both students get the same automatic rows, so any difference afterwards comes from the student
  // number in the request.
  for (const std::string stud : {"S1", "S2"}) {
    Line({.stud = stud, .kind = "A1", .amount = "10", .month = "200505", .entryId = "ZZZZZZ"});
    Line({.stud = stud, .kind = "Z1", .way = "1", .amount = "-5", .month = "200505", .seq = "1000",
          .entryId = "ZZZZZZ"});
    Summary({.stud = stud, .coll = "5", .month = "200505", .entryId = "ZZZZZZ"});
    Prepayment(stud, "5", "XXX", "Y", "C01");
  }
  FeeRunRequest request = Request();
  request.StudNo = "S1";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(LinesOf("S1"), IsEmpty());
  EXPECT_EQ(LinesOf("S2").size(), 2u);
  // The planted summary rows carry ZZZZZZ as entry id but CLERK as modifier. S1's is gone all the
  // same, so the modifier does not protect a row.
  EXPECT_THAT(Summaries(), UnorderedElementsAre("S2|2|5|0|5|0|CLERK|ZZZZZZ|CLERK"));
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1|C01|5|XXX|N", "01|S2|C01|5|XXX|Y"));
}

TQ_ON_BOTH_DATABASES(EarlierRowsRemovalTest);

}  // namespace
}  // namespace tq::test
