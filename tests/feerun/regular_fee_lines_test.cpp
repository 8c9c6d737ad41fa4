// The regular fee lines of the fee month: template lines for new students,
// copies of the previous month's monthly lines for continuing ones.
#include <gtest/gtest.h>

#include "fee_run_fixture.h"

namespace tq::test {
namespace {

using ::testing::UnorderedElementsAre;
using ::testing::IsEmpty;

// Checks which regular lines a run writes for the fee month, 200505 unless a test says otherwise.
// April's rows decide the path: a student without an April summary row is charged from the
// template, and one with April lines of fee way 2 has them copied. The two conditions are
// separate, so a student can get both or neither. The second remark tells the sources apart in the
// expected texts: NULL on a template line, empty or carried over on a copy.
class RegularFeeLinesTest : public FeeRunTest {
 protected:
  // Neither line names a month, so both apply in any month. B1 has fee way 1, which the template
  // charges but the copy leaves out.
  void ClassTemplate() {
    Template("0001", "A1", "2", "3000");
    Template("0002", "B1", "1", "500");
  }
};

TEST_P(RegularFeeLinesTest, ANewStudentGetsEveryTemplateLineOfTheMonth) {
  ClassTemplate();
  Template("0003", "P1", "3", "800", "200505");
  Template("0004", "P2", "3", "900", "200506");  // another month's periodic item
  Student("S1", "0", "20050420");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000||NULL|ZZZZZZ|U01",
                                                  "S1|0002|B1|1|500|0|500||NULL|ZZZZZZ|U01",
                                                  "S1|0003|P1|3|800|0|800||NULL|ZZZZZZ|U01"));
}

// The start date 20050601 lies after the fee month, so even the lines without a month list are
// withheld.
TEST_P(RegularFeeLinesTest, AStudentStartingNextMonthGetsNoTemplateLine) {
  ClassTemplate();
  Student("S1", "0", "20050601", "20050601");
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), IsEmpty());
}

// Whether a student who left is billed for 200505 depends on the day the
// leaving took effect, for new students (template) and continuing ones
// (copy) alike.
struct LeavingCase {
  // The day the leaving took effect, as yyyymmdd. The cases put the boundary between the first and
  // second of the fee month: 20050501 is not billed, 20050502 is.
  std::string updateDate;
  bool billed;
};

TEST_P(RegularFeeLinesTest, LeavingDayDecidesWhetherTheMonthIsBilled) {
  const std::vector<LeavingCase> cases = {
      {"20050501", false}, {"20050502", true}, {"20050531", true}, {"20050601", true}, {"20050401", false},
      {"20050415", false},
  };
  Template("0001", "A1", "2", "3000");
  int n = 0;
  for (const LeavingCase& c : cases) {
    const std::string fresh = "N" + std::to_string(n);
    const std::string continuing = "C" + std::to_string(n);
    ++n;
    // The pair of students separates the two statements: the fresh one has no April rows and can
    // get only A1 from the template, the continuing one only a copy of his A2 line.
    Student(fresh, "1", "20050101", c.updateDate);
    Student(continuing, "1", "20041001", c.updateDate);
    Line({.stud = continuing, .kind = "A2", .amount = "2500"});
    Summary({.stud = continuing, .coll = "2500", .pay = "2500"});
  }
  // One run covers all the cases at once, so every student must be set up before it.
  ASSERT_TRUE(Run().done);
  // The names are rebuilt from the position in the list, so this loop must count in the same order
  // as the one that created the students.
  n = 0;
  for (const LeavingCase& c : cases) {
    SCOPED_TRACE(c.updateDate);
    const std::string fresh = "N" + std::to_string(n);
    const std::string continuing = "C" + std::to_string(n);
    ++n;
    if (c.billed) {
      EXPECT_THAT(LinesOf(fresh), UnorderedElementsAre(fresh + "|0001|A1|2|3000|0|3000||NULL|ZZZZZZ|U01"));
      EXPECT_THAT(LinesOf(continuing), UnorderedElementsAre(continuing + "|0001|A2|2|2500|0|2500|||ZZZZZZ|U01"));
    } else {
      EXPECT_THAT(LinesOf(fresh), IsEmpty());
      EXPECT_THAT(LinesOf(continuing), IsEmpty());
    }
  }
}

// The April line has fee 1200, discount 200 and adjusted amount 900. The copy shows 1200, 0 and
// 1200, so the adjusted amount is taken afresh from the fee and not from April's 900.
TEST_P(RegularFeeLinesTest, ACopyStartsWithoutDiscountAndKeepsOnlyTheSecondRemark) {
  Continuing("S1");
  Line({.stud = "S1", .kind = "A2", .amount = "1200", .seq = "0002", .disc = "200", .adj = "900",
        .remk = "減免", .remk2 = "兄弟同班"});
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                         "S1|0002|A2|2|1200|0|1200||兄弟同班|ZZZZZZ|U01"));
}

TEST_P(RegularFeeLinesTest, OnlyMonthlyLinesOfOrdinaryKindsAreCopied) {
  Continuing("S1");
  Line({.stud = "S1", .kind = "B1", .way = "1", .amount = "500", .seq = "0002"});
  Line({.stud = "S1", .kind = "P1", .way = "3", .amount = "800", .seq = "0003"});
  // The three Z lines have fee way 2 like the ordinary monthly line, so it is their kind that must
  // keep them out. B1 and P1 above are left out by their fee ways 1 and 3.
  Line({.stud = "S1", .kind = "Z1", .way = "2", .amount = "-100", .seq = "1000"});
  Line({.stud = "S1", .kind = "Z2", .way = "2", .amount = "100", .seq = "1000"});
  Line({.stud = "S1", .kind = "Z3", .way = "2", .amount = "-100", .seq = "1000"});
  // Collected and paid are equal, so this row leaves no balance to bring forward as a further line
  // in May.
  Summary({.stud = "S1", .coll = "1300", .pay = "1300"});
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01"));
}

// The April summary row rules out the template, and B1's fee way 1 rules out the copy, so the
// student ends up with nothing.
TEST_P(RegularFeeLinesTest, ASummaryRowWithoutMonthlyLinesGivesNeitherTemplateNorCopy) {
  ClassTemplate();
  Student("S1");
  Summary({.stud = "S1", .coll = "100", .pay = "100"});
  Line({.stud = "S1", .kind = "B1", .way = "1", .amount = "100"});
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), IsEmpty());
}

// The reverse case: with no April summary row the student still counts as new for the template,
// while his monthly line is copied as well.
TEST_P(RegularFeeLinesTest, LinesWithoutASummaryRowGiveBothTemplateAndCopy) {
  Template("0001", "A1", "2", "3000");
  Student("S1");
  Line({.stud = "S1", .kind = "A2", .amount = "2500", .seq = "0002"});
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000||NULL|ZZZZZZ|U01",
                                                  "S1|0002|A2|2|2500|0|2500|||ZZZZZZ|U01"));
}

TEST_P(RegularFeeLinesTest, DroppedKindsAreWrittenByNeitherStatement) {
  Template("0001", "A1", "2", "3000");
  Template("0002", "B1", "2", "400");
  Template("0003", "C1", "2", "300");
  Student("N1");
  Continuing("S1", "A1", "3000");
  Line({.stud = "S1", .kind = "B1", .amount = "400", .seq = "0002"});
  Line({.stud = "S1", .kind = "C1", .amount = "300", .seq = "0003"});
  FeeRunRequest request = Request();
  // The drop list is separated by commas. C1 keeps its sequence 0003 in both results, so the
  // remaining lines are not renumbered.
  request.DelFeeKind = "A1,B1";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(LinesOf("N1"), UnorderedElementsAre("N1|0003|C1|2|300|0|300||NULL|ZZZZZZ|U01"));
  EXPECT_THAT(LinesOf("S1"), UnorderedElementsAre("S1|0003|C1|2|300|0|300|||ZZZZZZ|U01"));
}

TEST_P(RegularFeeLinesTest, AStudentSavedByHandGetsNoLine) {
  Template("0001", "A1", "2", "3000");
  Student("N1");
  Continuing("S1");
  // A clerk's summary row for the fee month is enough even with an amount of 0 and no lines. N1
  // would otherwise get the template line and S1 the copy.
  Summary({.stud = "N1", .coll = "0", .month = "200505"});
  Summary({.stud = "S1", .coll = "0", .month = "200505"});
  ASSERT_TRUE(Run().done);
  EXPECT_THAT(Lines(), IsEmpty());
}

TEST_P(RegularFeeLinesTest, StudentsOfOtherClassesAndBranchesAreNotTouched) {
  Template("0001", "A1", "2", "3000");
  Student("S1", "0", "20050101", "20050101", "C02");
  Student("S2", "0", "20050101", "20050101", "C01", "02");
  Line({.stud = "S3", .kind = "A1", .amount = "3000", .classNo = "C02"});
  ASSERT_TRUE(Run().done);
  // Lines() without arguments reads class C01 of branch 01 for 200505, so the other class and
  // branch need their own queries below.
  EXPECT_THAT(Lines(), IsEmpty());
  EXPECT_THAT(Lines("200505", "C02"), IsEmpty());
  EXPECT_THAT(Lines("200505", "C01", "02"), IsEmpty());
}

TQ_ON_BOTH_DATABASES(RegularFeeLinesTest);

}  // namespace
}  // namespace tq::test
