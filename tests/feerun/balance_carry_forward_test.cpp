// Last month's open balances move into the fee month and close last month.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/money.h"
#include "fee_run_fixture.h"
#include "feerun/balance_carry_forward.h"

namespace tq::test {
namespace {

using ::testing::UnorderedElementsAre;
using ::testing::IsEmpty;

// Runs the fee run over rows set up by hand and compares the lines and summaries it leaves. In the
// expected texts the last two fields are the entry and modify ids: ZZZZZZ as entry id marks rows
// of the run, CLERK those set up as saved by hand.
class BalanceCarryForwardTest : public FeeRunTest {
 protected:
  // The balance of a student's month: what its summary rows still show owed.
  std::string Balance(const std::string& stud, const std::string& month = "200504") {
    // The sum takes in the closing row the run adds, so a month that was carried shows 0. It goes
    // through ReadAmount and ToText so that both databases are compared in one form of the number.
    return ReadAmount(Scalar("SELECT SUM(COLL_AMT-PAY_AMT) FROM TQM05 WHERE STUD_NO='" + stud +
                             "' AND FEE_YM='" + month + "' AND CLASS_NO='C01' AND BRANCH='01'"))
        .ToText();
  }
};

// Of 3000 owed 1500 is paid, so 1500 moves: a Z2 line of 1500 in the new month, and in the old one
// a Z3 line and a summary row of -1500. The old month then adds up to 3000 - 1500 - 1500 = 0, and
// the new one to 3000 + 1500 = 4500.
TEST_P(BalanceCarryForwardTest, AnOwedBalanceIsBroughtForwardAndTheMonthClosed) {
  Continuing("S1", "A1", "3000", "1500");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|1000|Z2|2|1500|0|1500||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK",
                                                   "S1|1000|Z3|2|-1500|0|-1500||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(Summaries("200504"), UnorderedElementsAre("S1|2|-1500|0|-1500|0|U01|ZZZZZZ|Z3",
                                               "S1|2|3000|1500|3000|1500|CLERK|CLERK|CLERK"));
  EXPECT_EQ(Balance("S1"), "0");
  EXPECT_THAT(Summaries(), UnorderedElementsAre("S1|2|4500|0|4500|0|U01|ZZZZZZ|U01"));
}

// 3000 - 3300 leaves -300. The Z2 line keeps that sign and the closing rows take the opposite one,
// +300.
TEST_P(BalanceCarryForwardTest, ACreditIsBroughtForwardWithItsSign) {
  Continuing("S1", "A1", "3000", "3300");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|1000|Z2|2|-300|0|-300||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK",
                                                   "S1|1000|Z3|2|300|0|300||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(Summaries("200504"), UnorderedElementsAre("S1|2|300|0|300|0|U01|ZZZZZZ|Z3",
                                               "S1|2|3000|3300|3000|3300|CLERK|CLERK|CLERK"));
}

TEST_P(BalanceCarryForwardTest, FractionsOfAnAmountCarryExactly) {
  Continuing("S1", "A1", "3000.25", "1000.1");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000.25|0|3000.25|||ZZZZZZ|U01",
                                         "S1|1000|Z2|2|2000.15|0|2000.15||NULL|ZZZZZZ|U01"));
  EXPECT_EQ(Balance("S1"), "0");
}

TEST_P(BalanceCarryForwardTest, FractionsThatSettleTheMonthLeaveNoBalanceBehind) {
  // 100.1 + 200.2 - 300.3 is not quite 0 where amounts are binary fractions;
  // the month is settled all the same and nothing may be carried.
  Student("S1");
  Line({.stud = "S1", .kind = "A1", .amount = "300.3"});
  // The amount is split over two summary rows so that the run has to add the fractions up itself.
  Summary({.stud = "S1", .coll = "100.1", .pay = "0"});
  Summary({.stud = "S1", .coll = "200.2", .pay = "300.3"});
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|300.3|0|300.3|||CLERK|CLERK"));
  // Still the two rows from above: a closing row would have made a third.
  EXPECT_EQ(Summaries("200504").size(), 2u);
  EXPECT_EQ(Balance("S1"), "0");
}

// S1 has a balance of 0 and N1 has no rows in the earlier month; neither may get a carried line or
// a closing row.
TEST_P(BalanceCarryForwardTest, ASettledMonthAndAnEmptyMonthWriteNothing) {
  Continuing("S1", "A1", "3000", "3000");
  Student("N1");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK"));
  EXPECT_THAT(Summaries("200504"), UnorderedElementsAre("S1|2|3000|3000|3000|3000|CLERK|CLERK|CLERK"));
  EXPECT_THAT(LinesOf("N1"), IsEmpty());
}

TEST_P(BalanceCarryForwardTest, ARunOfJanuaryCarriesDecember) {
  Student("S1");
  Line({.stud = "S1", .kind = "A1", .amount = "3000", .month = "200512"});
  Summary({.stud = "S1", .coll = "3000", .pay = "1000", .month = "200512"});
  // The run takes the year of the Republic of China calendar: 95 + 1911 = 2006, so 9501 is 200601
  // and the month before it lies in the previous year, 200512.
  ASSERT_TRUE(Run("9501").done);
  EXPECT_THAT(LinesOf("S1", "200601"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                                   "S1|1000|Z2|2|2000|0|2000||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(LinesOf("S1", "200512"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK",
                                                   "S1|1000|Z3|2|-2000|0|-2000||NULL|ZZZZZZ|U01"));
  EXPECT_EQ(Balance("S1", "200512"), "0");
}

TEST_P(BalanceCarryForwardTest, APaymentAfterTheFirstRunIsCarriedByTheNext) {
  Continuing("S1", "A1", "3000", "1000");
  ASSERT_TRUE(Run().done);
  Summary({.stud = "S1", .pay = "500"});  // paid in April after the run
  // The second run must drop the first one's closing row before it works out the balance: 3000 -
  // 1000 - 500 = 1500. With the old -2000 still counted it would come to -500.
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|1000|Z2|2|1500|0|1500||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK",
                                                   "S1|1000|Z3|2|-1500|0|-1500||NULL|ZZZZZZ|U01"));
  EXPECT_EQ(Balance("S1"), "0");
}

// The clerk's Z2 line of 1400 stays and no second one is written beside it. The old month is still
// closed by its own balance, 1500, and not by the 1400 brought forward.
TEST_P(BalanceCarryForwardTest, AHandSavedBroughtForwardLineIsKeptAndTheMonthStillClosed) {
  Continuing("S1", "A1", "3000", "1500");
  Line({.stud = "S1", .kind = "Z2", .amount = "1400", .month = "200505", .seq = "1000"});
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|1000|Z2|2|1400|0|1400|||CLERK|CLERK"));
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK",
                                                   "S1|1000|Z3|2|-1500|0|-1500||NULL|ZZZZZZ|U01"));
  EXPECT_EQ(Balance("S1"), "0");
}

// Unlike a hand-saved Z2 line, a Z3 line is removed even when its entry id is the clerk's. The
// month is settled, so no new one takes its place.
TEST_P(BalanceCarryForwardTest, AHandSavedCarriedForwardLineGoesInTheCleanUp) {
  Continuing("S1", "A1", "3000", "3000");
  Line({.stud = "S1", .kind = "Z3", .amount = "-700", .seq = "1000"});
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK"));
}

TEST_P(BalanceCarryForwardTest, AStudentSavedByHandKeepsHisClosingRowsAndIsNotCarried) {
  Continuing("S1", "A1", "3000", "1000");
  Line({.stud = "S1", .kind = "Z3", .amount = "-900", .seq = "1000", .entryId = "ZZZZZZ"});
  Summary({.stud = "S1", .coll = "-900", .entryId = "ZZZZZZ", .modifyId = "Z3"});
  // This clerk's summary in the new month is what marks the student as saved by hand. The run then
  // leaves him out altogether: the closing rows of -900 stay, and not even the A1 line is written
  // for the new month.
  Summary({.stud = "S1", .coll = "0", .month = "200505"});
  ASSERT_TRUE(Run().done);
  EXPECT_EQ(LinesOf("S1", "200504").size(), 2u);
  EXPECT_EQ(Summaries("200504").size(), 2u);
  EXPECT_THAT(LinesOf("S1"), IsEmpty());
}

TEST_P(BalanceCarryForwardTest, AGivenStudentNarrowsTheCleanUpAndTheBalances) {
  for (const std::string stud : {"S1", "S2"}) {
    Continuing(stud, "A1", "3000", "1000");
    // Leftovers of an earlier run, with an amount no balance here gives, so that a kept row can be
    // told from a rewritten one.
    Line({.stud = stud, .kind = "Z3", .amount = "-5", .seq = "1000", .entryId = "ZZZZZZ"});
    Summary({.stud = stud, .coll = "-5", .entryId = "ZZZZZZ", .modifyId = "Z3"});
  }
  FeeRunRequest request = Request();
  request.StudNo = "S2";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK",
                                                   "S1|1000|Z3|2|-5|0|-5|||ZZZZZZ|ZZZZZZ"));
  // S2's -5 is gone before the balance is taken: the new line is -2000, where counting the
  // leftover would have given -1995. S1, outside the request, keeps his.
  EXPECT_THAT(LinesOf("S2", "200504"), UnorderedElementsAre("S2|0001|A1|2|3000|0|3000|||CLERK|CLERK",
                                                   "S2|1000|Z3|2|-2000|0|-2000||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(LinesOf("S1"), IsEmpty());
}

TEST_P(BalanceCarryForwardTest, ARunOfTheEarlierMonthUndoesTheCarryUntilTheLaterIsRunAgain) {
  Continuing("S1", "A1", "3000", "1000");
  ASSERT_TRUE(Run("9405").done);
  const std::vector<std::string> carried = Snapshot();
  // A run of 9404 clears the closing rows of its own month, 200504, but leaves the lines of 200505
  // alone. Until 9405 is run again, the 2000 therefore stands in both months.
  ASSERT_TRUE(Run("9404").done);
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK"));
  EXPECT_THAT(Summaries("200504"), UnorderedElementsAre("S1|2|3000|1000|3000|1000|CLERK|CLERK|CLERK"));
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|1000|Z2|2|2000|0|2000||NULL|ZZZZZZ|U01"));
  ASSERT_TRUE(Run("9405").done);
  // The repeated run has to restore every row of the snapshot, not just the balance.
  EXPECT_EQ(Snapshot(), carried);
}

// Every one of many students is carried, by three inserts for the class.
TEST_P(BalanceCarryForwardTest, EveryStudentOfTheListIsCarried) {
  // Students S10 to S21 pay 0 to 1100, so the balances run from 3000 down to 1900 and none is
  // settled; that is why 12 Z2 lines are expected.
  for (int i = 0; i < 12; ++i) Continuing("S" + std::to_string(10 + i), "A1", "3000", std::to_string(i * 100));
  ASSERT_TRUE(Run().done);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Balance("S" + std::to_string(10 + i)), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_KIND='Z2' AND FEE_YM='200505'"), "12");
  // Counts the logged statements that contain a text. One match for each kind of row shows that a
  // single insert serves the whole class, rather than one per student.
  const auto issued = [this](const std::string& part) {
    return std::count_if(log_.begin(), log_.end(), [&](const std::string& text) { return text.find(part) != std::string::npos; });
  };
  EXPECT_EQ(issued("'1000','Z2','2',"), 1);
  EXPECT_EQ(issued("'1000','Z3','2',"), 1);
  EXPECT_EQ(issued("'Z3' , "), 1);  // the closing rows
}

TQ_ON_BOTH_DATABASES(BalanceCarryForwardTest);

}  // namespace
}  // namespace tq::test
