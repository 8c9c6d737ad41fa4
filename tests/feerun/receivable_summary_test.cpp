// The fee month's summary rows: one per student and fee way, summing every
// line of the month.
#include <gtest/gtest.h>

#include "fee_run_fixture.h"

namespace tq::test {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class ReceivableSummaryTest : public FeeRunTest {};

// Copies of 3000 and 500, a balance of 1500 brought forward (all fee way
// '2') and a prepayment of 2000 offset (fee way '1').
TEST_P(ReceivableSummaryTest, EachFeeWayOfAStudentGetsItsOwnRow) {
  Student("S1");
  Line({.stud = "S1", .kind = "A1", .amount = "3000"});
  Line({.stud = "S1", .kind = "A2", .amount = "500", .seq = "0002"});
  Summary({.stud = "S1", .coll = "3500", .pay = "2000"});
  Prepayment("S1", "2000", "C01");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(Summaries(), UnorderedElementsAre("S1|1|-2000|0|-2000|0|U01|ZZZZZZ|U01",
                                                "S1|2|5000|0|5000|0|U01|ZZZZZZ|U01"));
}

TEST_P(ReceivableSummaryTest, ALineSavedByHandCountsForAStudentNotSavedByHand) {
  Student("S1");
  Line({.stud = "S1", .kind = "H1", .amount = "250", .month = "200505", .disc = "50", .adj = "200"});
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(Summaries(), UnorderedElementsAre("S1|2|200|0|200|0|U01|ZZZZZZ|U01"));
}

TEST_P(ReceivableSummaryTest, OnlyStudentsWithLinesAndNotSavedByHandGetRows) {
  Template("0001", "A1", "2", "3000");
  Student("S1");
  Student("S2");
  Summary({.stud = "S2", .coll = "10", .month = "200505", .way = "1"});
  Student("S3", "0", "20050701", "20050701");  // no line in May
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(Summaries(), UnorderedElementsAre("S1|2|3000|0|3000|0|U01|ZZZZZZ|U01",
                                                "S2|1|10|0|10|0|CLERK|CLERK|CLERK"));
}

TEST_P(ReceivableSummaryTest, AGivenStudentOnlyGetsHisRows) {
  Template("0001", "A1", "2", "3000");
  Student("S1");
  Student("S2");
  FeeRunRequest request = Request();
  request.StudNo = "S1";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(Summaries(), UnorderedElementsAre("S1|2|3000|0|3000|0|U01|ZZZZZZ|U01"));
  EXPECT_THAT(LinesOf("S2"), IsEmpty());
}

TQ_ON_BOTH_DATABASES(ReceivableSummaryTest);

}  // namespace
}  // namespace tq::test
