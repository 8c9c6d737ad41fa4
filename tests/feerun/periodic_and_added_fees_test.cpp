// Periodic template lines, new prices for marked fee kinds, added fee kinds.
#include <gtest/gtest.h>

#include <algorithm>

#include "fee_run_fixture.h"
#include "feerun/class_run.h"
#include "feerun/periodic_and_added_fees.h"

namespace tq::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::IsEmpty;

// Each database test sets up a class row by row, performs the fee run and compares the lines it
// leaves, to check periodic template charges, new prices for marked kinds and added kinds. An
// expected line reads student|sequence|kind|fee way|fee|discount|adjusted amount|remark|second
// remark|entered by|modified by. ZZZZZZ stands in the entry field of lines the run wrote, CLERK in
// those saved by hand. The splitting of the added-kind list is tested apart, without a database.
class PeriodicAndAddedFeesTest : public FeeRunTest {};

TEST_P(PeriodicAndAddedFeesTest, APeriodicLineIsChargedInItsMonthsToNewAndContinuingStudents) {
  Template("0005", "P1", "3", "800", "200502,200505,200508");
  Student("N1");
  Continuing("S1");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("N1"), UnorderedElementsAre("N1|0005|P1|3|800|0|800||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|0005|P1|3|800|0|800||NULL|ZZZZZZ|U01"));
  // 9404 is ROC year 94, month 4, so this runs 200504. That month is not in the template's list
  // 200502,200505,200508, and N1 has no other template line to receive.
  ASSERT_TRUE(Run("9404").done);
  EXPECT_THAT(LinesOf("N1", "200504"), IsEmpty());
}

// The mark * occurs in A1's remark but not in B1's, so A1 goes from 3000 to 3300 while B1 keeps
// 400 although its listed price is 999.
TEST_P(PeriodicAndAddedFeesTest, NewPricesFollowTheMarkOfTheKindsRemark) {
  FeeKind("A1", "2", "3300", "*新價");
  FeeKind("B1", "2", "999", "舊價");
  Continuing("S1");
  Line({.stud = "S1", .kind = "B1", .amount = "400", .seq = "0002"});
  Student("S2");
  // A clerk's line of the fee month with a discount is repriced too.
  Line({.stud = "S2", .kind = "A1", .amount = "3000", .month = "200505", .disc = "100", .adj = "2900"});

  FeeRunRequest request = Request();
  // Without a mark the copied prices stand, even for A1. The second run then replaces these lines
  // instead of adding to them, so there is still one line per sequence.
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|0002|B1|2|400|0|400|||ZZZZZZ|U01"));

  request.SFeeMark = "*";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3300|0|3300|||ZZZZZZ|U01",
                                         "S1|0002|B1|2|400|0|400|||ZZZZZZ|U01"));
  // S2 has no summary row for 200505, so he does not count as saved by hand and his line is open
  // to the new price.
  EXPECT_THAT(LinesOf("S2"), UnorderedElementsAre("S2|0001|A1|2|3300|100|3300|||CLERK|CLERK"));
}

TEST_P(PeriodicAndAddedFeesTest, EachAddedKindReachesEveryStudentWithLinesLastMonth) {
  FeeKind("K1", "2", "150");
  FeeKind("K2", "1", "250");
  Continuing("S1");
  Student("N1");  // joined this month: no line in 200504
  FeeRunRequest request = Request();
  request.AddFeeKind = "K1,K2";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|0099|K1|2|150|0|150|||ZZZZZZ|U01",
                                         "S1|0099|K2|1|250|0|250|||ZZZZZZ|U01"));
  EXPECT_THAT(LinesOf("N1"), IsEmpty());

  // One insert per kind, K1 first.
  ClassRun run{request, "U01", "200505", "200504", "('')", clock_};
  // log_ holds the issued texts, so the insert is found only if AddedKindInsert builds the same
  // text again from the same request, months, user and clock_.
  const auto k1 = std::find(log_.begin(), log_.end(), AddedKindInsert(run, "K1"));
  const auto k2 = std::find(log_.begin(), log_.end(), AddedKindInsert(run, "K2"));
  ASSERT_NE(k1, log_.end());
  ASSERT_NE(k2, log_.end());
  EXPECT_LT(k1, k2);
}

// K1 is both added and dropped and still gets its line, so the drop list does not reach added
// kinds. K9 is passed over without failing the run.
TEST_P(PeriodicAndAddedFeesTest, AnAddedKindIsAddedEvenWhenDroppedAndNotWithoutAPrice) {
  FeeKind("K1", "2", "150");
  Continuing("S1");
  FeeRunRequest request = Request();
  request.AddFeeKind = "K1,K9";  // K9 has no price in the branch
  request.DelFeeKind = "K1";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|0099|K1|2|150|0|150|||ZZZZZZ|U01"));
}

TEST_P(PeriodicAndAddedFeesTest, AStudentSavedByHandGetsNoPeriodicLineNewPriceOrAddedKind) {
  Template("0005", "P1", "3", "800", "200505");
  FeeKind("A1", "2", "3300", "*");
  FeeKind("K1", "2", "150");
  Continuing("S1");
  Line({.stud = "S1", .kind = "A1", .amount = "3000", .month = "200505"});
  // This summary row of the fee month is what makes S1 a student saved by hand; the clerk's line
  // alone would not protect him.
  Summary({.stud = "S1", .coll = "3000", .month = "200505"});
  FeeRunRequest request = Request();
  request.SFeeMark = "*";
  request.AddFeeKind = "K1";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK"));
}

TEST(AddedKindListTest, KindsAreTakenApartFromTheLeftUnchanged) {
  EXPECT_THAT(SplitAddedKinds("A1,B2"), ElementsAre("A1", "B2"));
  EXPECT_THAT(SplitAddedKinds("A1"), ElementsAre("A1"));
  // An empty piece before or between commas is kept, but a trailing comma yields none, and spaces
  // are not trimmed.
  EXPECT_THAT(SplitAddedKinds("a,,b"), ElementsAre("a", "", "b"));
  EXPECT_THAT(SplitAddedKinds("a,"), ElementsAre("a"));
  EXPECT_THAT(SplitAddedKinds(",a"), ElementsAre("", "a"));
  EXPECT_THAT(SplitAddedKinds(" a ,b"), ElementsAre(" a ", "b"));
  EXPECT_THAT(SplitAddedKinds(""), IsEmpty());
}

TQ_ON_BOTH_DATABASES(PeriodicAndAddedFeesTest);

}  // namespace
}  // namespace tq::test
