// A student number stored with a NUL byte, which both databases keep as
// any other text, is carried through every step of the class's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fee_run_fixture.h"

namespace tq::test {
namespace {

class StudentNumberWithNulTest : public FeeRunTest {
 protected:
  // The rows of one student, with the number written as another's, sorted.
  static std::vector<std::string> RowsOf(const std::vector<std::string>& rows, const std::string& stud,
                                         const std::string& shownAs) {
    std::vector<std::string> mine;
    for (const std::string& row : rows) {
      if (row.rfind(stud + "|", 0) == 0) mine.push_back(shownAs + row.substr(stud.size()));
    }
    std::sort(mine.begin(), mine.end());
    return mine;
  }
};

TEST_P(StudentNumberWithNulTest, TheClassRunsAndTheStudentGetsTheRowsOfAnyOther) {
  const std::string plain = "S1";
  const std::string withNul("S\0" "1", 3);
  for (const std::string& stud : {plain, withNul}) {
    Continuing(stud, "A1", "3000", "1500");  // a balance to carry forward
    Prepayment(stud, "500", "C01");          // and a prepayment to offset
  }
  const ClassRunOutcome outcome = Run();
  ASSERT_TRUE(outcome.done) << outcome.failedStep << ": " << outcome.reason;

  const std::vector<std::string> lines = RowsOf(Lines(), plain, plain);
  ASSERT_EQ(lines.size(), 3u);  // the monthly line, the balance brought forward, the offset
  EXPECT_EQ(RowsOf(Lines(), withNul, plain), lines);
  EXPECT_EQ(RowsOf(Lines("200504"), withNul, plain), RowsOf(Lines("200504"), plain, plain));
  EXPECT_EQ(RowsOf(Summaries(), withNul, plain), RowsOf(Summaries(), plain, plain));
  EXPECT_EQ(RowsOf(Summaries("200504"), withNul, plain), RowsOf(Summaries("200504"), plain, plain));
  EXPECT_EQ(Prepayments(),
            (std::vector<std::string>{"01|" + withNul + "|C01|500|C01|Y", "01|" + plain + "|C01|500|C01|Y"}));
}

TQ_ON_BOTH_DATABASES(StudentNumberWithNulTest);

}  // namespace
}  // namespace tq::test
