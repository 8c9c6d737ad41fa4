// A class of 300 students who all carry a balance, run without pauses: the
// row work stays in the database, the carry-forward's too, so the class
// takes as many statements as a class of one. The times are printed for a
// look; scripts/bench measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "fee_run_fixture.h"

namespace tq::test {
namespace {

class RunSpeedTest : public FeeRunTest {
 protected:
  void LargeClass(int students) {
    db_->Admin().Begin();
    Template("0001", "A1", "2", "3000");
    Template("0002", "P1", "3", "800", "200505");
    for (int i = 0; i < students; ++i) {
      const std::string stud = "S" + std::to_string(1000 + i);
      Student(stud);
      Line({.stud = stud, .kind = "A1", .amount = "3000"});
      Line({.stud = stud, .kind = "B1", .amount = "250", .seq = "0002"});
      Summary({.stud = stud, .coll = "3250", .pay = std::to_string(i % 7 * 100)});
      if (i % 5 == 0) Prepayment(stud, "500", "C01");
    }
    db_->Admin().Commit();
  }

  double SecondsOfOneRun() {
    const auto start = std::chrono::steady_clock::now();
    const ClassRunOutcome outcome = Run();
    const auto end = std::chrono::steady_clock::now();
    EXPECT_TRUE(outcome.done) << outcome.failedStep << " " << outcome.reason;
    return std::chrono::duration<double>(end - start).count();
  }
};

TEST_P(RunSpeedTest, ThreeHundredStudentsWithBalancesTakeTheStatementsOfOne) {
  LargeClass(300);
  const double first = SecondsOfOneRun();
  const double rerun = SecondsOfOneRun();
  const size_t statements = static_cast<size_t>(
      std::count_if(log_.begin(), log_.end(), [](const std::string& line) { return line.rfind("-- ", 0) != 0; }));
  std::printf("[   TIME   ] %s: 300 students, first run %.3f s, rerun %.3f s, %zu statements\n",
              KindName(GetParam()).c_str(), first, rerun, statements);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND FEE_KIND='Z2'"), "300");
  // No statement for one student: the statements of the whole run.
  EXPECT_LE(statements, 40u);
  // The times are printed, not judged: scripts/bench measures speed.
}

TQ_ON_BOTH_DATABASES(RunSpeedTest);

}  // namespace
}  // namespace tq::test
