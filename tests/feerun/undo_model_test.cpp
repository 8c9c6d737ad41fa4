// The undo against its contract, on generated months: whatever runs
// (reruns, one student, new prices, added kinds), previews and passing hand
// edits came between, after the undo every school table is as it was
// before the first run, compared row by row; where a prepayment the runs
// offset was taken off the class by hand and not offset again, the undo is
// refused and writes nothing. Each scenario has a branch of its own in one
// database, its seed in its name, so that a failure can be replayed alone.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>

#include "fee_run_fixture.h"

namespace tq::test {
namespace {

constexpr int kScenariosPerShard = 75;
constexpr int kShards = 4;
// Each shard stops here whatever it has left: a slow machine runs fewer.
constexpr std::chrono::seconds kShardTimeBound{15};

class UndoModelTest : public FeeRunTest {
 public:
  using FeeRunTest::Exec;
  using FeeRunTest::Line;
  using FeeRunTest::Scalar;
  using FeeRunTest::Template;
  using FeeRunTest::FeeKind;
  using FeeRunTest::Student;
  using FeeRunTest::Summary;
  using FeeRunTest::Prepayment;
  using FeeRunTest::Request;

  ClassReport Loop(ClassWork work, FeeRunRequest request, bool dryRun = false) {
    ClassLoopSettings settings = LoopSettings();
    settings.work = work;
    settings.dryRun = dryRun;
    settings.paced = false;
    ClassLoopObserver quiet;
    return RunClasses(*data_, request, {request.ClassNo}, quiet, settings).classes.at(0);
  }

  // Every school table: those of a branch as far as the branch's rows go.
  std::vector<std::string> Dump(const std::string& branch) { return DumpSchoolTables(db_->Admin(), branch); }

  void RunScenario(unsigned seed);
};

// One generated month of class C01 in its own branch.
class Scenario {
 public:
  Scenario(UndoModelTest& t, unsigned seed) : t_(t), rng_(seed), branch_("M" + std::to_string(seed)) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  const std::string& Branch() const { return branch_; }

  // April as the clerk left it, with rows of every kind the run treats
  // apart; some rows an older program wrote, with no record of it.
  void Arrange() {
    const std::string& b = branch_;
    t_.Template("0001", "A1", "2", "3000", "", "C01", b);
    if (Chance(50)) t_.Template("0002", "P1", "3", "800", "200502,200505", "C01", b);
    t_.FeeKind("A1", "2", "3300", "*調整", b);
    t_.FeeKind("K1", "2", "150", "", b);
    const int count = 2 + Pick(4);
    for (int i = 0; i < count; ++i) {
      const std::string s = "S" + std::to_string(i);
      students_.push_back(s);
      const int kind = Pick(4);
      if (kind == 0) {
        t_.Student(s, "0", "20050415", "20050415", "C01", b);
      } else {
        t_.Student(s, kind == 2 ? "1" : "0", "20041001", kind == 2 ? "20050501" : "20041001", "C01", b);
        t_.Line({.stud = s, .kind = "A1", .amount = "3000", .branch = b});
        const char* paid[] = {"0", "1500", "3000", "3300"};
        t_.Summary({.stud = s, .coll = "3000", .pay = paid[Pick(4)], .branch = b});
      }
      if (kind == 3) {
        t_.Line({.stud = s, .kind = "A1", .amount = "2800", .month = "200505", .branch = b});
        t_.Summary({.stud = s, .coll = "2800", .month = "200505", .branch = b});
      }
      if (kind != 2) current_.insert(s);
      if (Chance(25)) {
        t_.Line({.stud = s, .kind = "Z3", .amount = "-500", .seq = "1000", .remk = "手動結轉", .branch = b});
      }
      if (Chance(15)) t_.Summary({.stud = s, .coll = "-200", .modifyId = "Z3", .branch = b});
      if (Chance(25)) t_.Line({.stud = s, .kind = "A1", .amount = "2500", .month = "200505", .seq = "0009", .branch = b});
      if (Chance(30)) {
        if (Chance(50)) t_.Prepayment(s, "2000", "C01", "N", "C00", b);
        else t_.Exec("INSERT INTO TQM06 (BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN) VALUES ('" + b +
                     "','" + s + "',NULL,700,'C01','N')");
        prepaid_.insert(s);
      }
      // An older program's rows, on record nowhere.
      if (Chance(8)) t_.Summary({.stud = s, .coll = "3000", .month = "200505", .entryId = "ZZZZZZ", .branch = b});
      if (Chance(5)) {
        t_.Line({.stud = s, .kind = "A1", .amount = "3000", .month = "200505", .entryId = "ZZZZZZ", .branch = b});
      }
      if (Chance(5)) t_.Line({.stud = s, .kind = "Z3", .amount = "-100", .seq = "1000", .entryId = "ZZZZZZ", .branch = b});
      // A prepayment that April's run offset, which stays so.
      if (Chance(8)) {
        t_.Line({.stud = s, .kind = "Z1", .way = "1", .amount = "-1234", .seq = "1000", .entryId = "ZZZZZZ", .branch = b});
        t_.Prepayment(s, "1234", "C01", "Y", "C01", b);
      }
    }
  }

  FeeRunRequest Request() {
    FeeRunRequest r = t_.Request("94/05");
    r.Branch = branch_;
    return r;
  }

  // A run of May as the clerk may start it.
  void RunMay(bool oneStudent) {
    FeeRunRequest r = Request();
    if (oneStudent) r.StudNo = students_[Pick(static_cast<int>(students_.size()))];
    if (Chance(35)) r.SFeeMark = "*";
    if (Chance(20)) r.AddFeeKind = "K1";
    const ClassReport run = t_.Loop(ClassWork::FeeRun, r);
    ASSERT_TRUE(run.outcome.done) << run.outcome.failedStep << " " << run.outcome.reason;
    // The offset takes again what the clerk took off the class.
    if (r.StudNo.empty()) offByHand_.clear();
    else offByHand_.erase(r.StudNo);
    ran_ = true;
  }

  void Step() {
    const int what = ran_ ? Pick(100) : Pick(60);
    if (what < 40) return RunMay(false);
    if (what < 60) return RunMay(true);
    if (what < 72) {
      // A prepayment the runs offset taken off the class by hand.
      for (const std::string& s : prepaid_) {
        if (current_.count(s) == 0 || !Chance(60)) continue;
        const std::string applied = " WHERE BRANCH='" + branch_ + "' AND STUD_NO='" + s +
                                    "' AND PROC_YN='Y' AND CLASS_NO='C01' AND PREPAY_AMT <> 1234";
        if (t_.Scalar("SELECT COUNT(*) FROM TQM06" + applied) == "0") continue;
        t_.Exec("UPDATE TQM06 SET PROC_YN='N'" + applied);
        offByHand_.insert(s);
      }
      return;
    }
    if (what < 86) {
      // Rows the clerk saves for a while and deletes again before the undo.
      const std::string s = students_[Pick(static_cast<int>(students_.size()))];
      if (Chance(50)) t_.Summary({.stud = s, .pay = "1000", .entryId = "TEMP", .branch = branch_});
      else t_.Line({.stud = s, .kind = "A1", .amount = "900", .month = "200505", .seq = "0008", .entryId = "TEMP",
                    .branch = branch_});
      return;
    }
    // A preview of the undo writes nothing.
    const std::vector<std::string> before = t_.Dump(branch_);
    t_.Loop(ClassWork::Undo, Request(), /*dryRun=*/true);
    EXPECT_EQ(t_.Dump(branch_), before) << "the undo's preview wrote";
  }

  void DeletePassingRows() {
    t_.Exec("DELETE FROM TQM05 WHERE BRANCH='" + branch_ + "' AND ENTRY_ID='TEMP'");
    t_.Exec("DELETE FROM TQT08 WHERE BRANCH='" + branch_ + "' AND ENTRY_ID='TEMP'");
  }

  // Whether a prepayment the runs offset is off the class by hand now.
  bool PrepaymentOffByHand() const { return !offByHand_.empty(); }

 private:
  UndoModelTest& t_;
  std::mt19937 rng_;
  std::string branch_;
  std::vector<std::string> students_;
  std::set<std::string> current_;
  std::set<std::string> prepaid_;
  std::set<std::string> offByHand_;
  bool ran_ = false;
};

void UndoModelTest::RunScenario(unsigned seed) {
  SCOPED_TRACE("scenario " + std::to_string(seed));
  Scenario s(*this, seed);
  s.Arrange();
  const std::vector<std::string> first = Dump(s.Branch());
  for (int cycle = 0; cycle < 2; ++cycle) {
    const int steps = 1 + s.Pick(5);
    s.RunMay(s.Chance(30));
    for (int i = 1; i < steps && !HasFatalFailure(); ++i) s.Step();
    if (HasFatalFailure()) return;
    s.DeletePassingRows();
    const std::vector<std::string> beforeUndo = Dump(s.Branch());
    const ClassReport undo = Loop(ClassWork::Undo, s.Request());
    if (s.PrepaymentOffByHand()) {
      EXPECT_FALSE(undo.outcome.done);
      EXPECT_EQ(undo.outcome.failedStep, "還原沖銷之預收款") << undo.outcome.reason;
      EXPECT_EQ(Dump(s.Branch()), beforeUndo);
      return;
    }
    ASSERT_TRUE(undo.outcome.done) << undo.outcome.failedStep << " " << undo.outcome.reason;
    ASSERT_EQ(Dump(s.Branch()), first);
    if (!s.Chance(30)) return;
  }
}

class UndoModelShardTest : public UndoModelTest {};

#define TQ_UNDO_MODEL_SHARD(n)                                                              \
  TEST_P(UndoModelShardTest, AfterTheUndoEverySchoolTableIsAsBeforeTheFirstRun_Shard##n) {  \
    const auto start = std::chrono::steady_clock::now();                                    \
    int ran = 0;                                                                            \
    for (int i = 0; i < kScenariosPerShard && !HasFailure(); ++i, ++ran) {                  \
      if (std::chrono::steady_clock::now() - start > kShardTimeBound) break;                \
      RunScenario(static_cast<unsigned>((n) * kScenariosPerShard + i));                     \
    }                                                                                       \
    RecordProperty("scenarios", ran);                                                       \
    std::printf("undo model: %d scenarios in shard %d\n", ran, (n));                       \
  }
TQ_UNDO_MODEL_SHARD(0)
TQ_UNDO_MODEL_SHARD(1)
TQ_UNDO_MODEL_SHARD(2)
TQ_UNDO_MODEL_SHARD(3)
static_assert(kShards == 4, "one TQ_UNDO_MODEL_SHARD a shard");

TQ_ON_BOTH_DATABASES(UndoModelShardTest);

}  // namespace
}  // namespace tq::test
