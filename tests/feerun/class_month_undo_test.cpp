// The undo of a class's month (撤銷轉檔): after any number of runs the
// school's tables stand as they did before the first run, the prepayments
// offset unapplied again with the class they named before, rows saved by
// hand untouched; a month never run is left as it is, and a month whose
// rows cannot be put back as they were is refused with nothing written.
#include <gtest/gtest.h>

#include "fee_run_fixture.h"
#include "feerun/class_month_undo.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ClassMonthUndoTest : public FeeRunTest {
 public:
  using FeeRunTest::data_;
  using FeeRunTest::Exec;
  using FeeRunTest::Line;
  using FeeRunTest::LoopSettings;
  using FeeRunTest::Request;
  using FeeRunTest::Summary;
  ClassReport Loop(ClassWork work, const std::string& month, const std::string& classNo = "C01",
                   bool dryRun = false) {
    ClassLoopSettings settings = LoopSettings();
    settings.work = work;
    settings.dryRun = dryRun;
    ClassLoopObserver quiet;
    return RunClasses(*data_, Request(month, classNo), {classNo}, quiet, settings).classes.at(0);
  }
  ClassRunOutcome Run(const std::string& month) { return Loop(ClassWork::FeeRun, month).outcome; }
  ClassRunOutcome Undo(const std::string& month) { return Loop(ClassWork::Undo, month).outcome; }
  std::vector<std::string> Dump() { return DumpSchoolTables(db_->Admin()); }

  // RichClass, and prepayments that tell the undo's work apart: S2's of the
  // class prefix names an older class and S1's second one none at all;
  // S4's was offset by April's run and stays so.
  void ClassWithPrepaymentsOfEveryKind() {
    RichClass("C01");
    Prepayment("S2", "700", "C01", "N", "C00");
    Exec("INSERT INTO TQM06 (BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN) "
         "VALUES ('01','S1',NULL,2000,'C01','N')");
    Continuing("S4");
    Line({.stud = "S4", .kind = "Z1", .way = "1", .amount = "-2000", .seq = "1000", .entryId = "ZZZZZZ"});
    Prepayment("S4", "2000", "C01", "Y", "C01");
    Prepayment("S4", "2000", "C01", "N", "C00");
  }
};

TEST_P(ClassMonthUndoTest, AfterRunsTheClassStandsAsBeforeTheFirstRun) {
  ClassWithPrepaymentsOfEveryKind();
  const std::vector<std::string> before = Dump();

  ASSERT_TRUE(Run("94/05").done);
  // The run offset prepayments and closed April's balances.
  const std::string applied = Scalar("SELECT COUNT(*) FROM TQM06 WHERE PROC_YN='Y'");
  EXPECT_EQ(applied, "5");
  EXPECT_THAT(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200504' AND MODIFY_ID='Z3'"), Not("0"));
  EXPECT_THAT(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND FEE_KIND='Z1'"), Not("0"));
  // A payment of April saved after the run, and the run again.
  Summary({.stud = "S3", .pay = "1000"});
  ASSERT_TRUE(Run("94/05").done);
  Exec("DELETE FROM TQM05 WHERE STUD_NO='S3' AND PAY_AMT=1000");

  const ClassReport undone = Loop(ClassWork::Undo, "94/05");
  ASSERT_TRUE(undone.outcome.done) << undone.outcome.failedStep << " " << undone.outcome.reason;
  EXPECT_EQ(Dump(), before);
  // Its report shows what the month held before and after.
  ASSERT_TRUE(undone.before && undone.after);
  EXPECT_GT(undone.before->regularLines.count, 0);
  EXPECT_EQ(undone.after->regularLines.count, 0);
  EXPECT_EQ(undone.after->prepaymentOffsetLines.count, 0);
  EXPECT_EQ(undone.after->closingRows.count, 0);
  // H1's May, saved by hand, stayed.
  EXPECT_THAT(LinesOf("H1"), Not(IsEmpty()));

  // Run and undone again; then nothing is left to take back.
  ASSERT_TRUE(Run("94/05").done);
  ASSERT_TRUE(Undo("94/05").done);
  EXPECT_EQ(Dump(), before);
  for (const std::string month : {"94/05", "94/07"}) {
    const ClassReport nothing = Loop(ClassWork::Undo, month);
    EXPECT_FALSE(nothing.outcome.done);
    EXPECT_THAT(nothing.outcome.reason, HasSubstr("沒有可撤銷的轉檔"));
    EXPECT_EQ(Dump(), before);
  }

  // After the undo the month offsets the same prepayments again.
  ASSERT_TRUE(Run("94/05").done);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM06 WHERE PROC_YN='Y'"), applied);
}

// A preview of the undo counts what it would take back and writes nothing.
TEST_P(ClassMonthUndoTest, APreviewOfTheUndoTellsWhatItWouldTakeBack) {
  ClassWithPrepaymentsOfEveryKind();
  ASSERT_TRUE(Run("94/05").done);
  const std::vector<std::string> run = Dump();
  const ClassReport preview = Loop(ClassWork::Undo, "94/05", "C01", /*dryRun=*/true);
  ASSERT_TRUE(preview.outcome.done) << preview.outcome.reason;
  EXPECT_EQ(Dump(), run);
  ASSERT_TRUE(preview.after);
  EXPECT_EQ(preview.after->receivable.count, 1);  // H1's row saved by hand
  EXPECT_EQ(preview.after->prepaymentOffsetLines.count, 0);
}

// Each case on a class of its own, run for May as the case says.
struct RefusalCase {
  std::string name;
  std::function<void(ClassMonthUndoTest&, const std::string& cls)> arrange;
  std::string reason;
};

TEST_P(ClassMonthUndoTest, AMonthThatCannotBePutBackIsRefusedWithNothingWritten) {
  const std::vector<RefusalCase> cases = {
      {"the next month was run after it",
       [](ClassMonthUndoTest& t, const std::string& cls) {
         ASSERT_TRUE(t.Loop(ClassWork::FeeRun, "94/05", cls).outcome.done);
         ASSERT_TRUE(t.Loop(ClassWork::FeeRun, "94/06", cls).outcome.done);
       },
       "請先撤銷 94/06"},
      {"an older program's run, not on record",
       [](ClassMonthUndoTest& t, const std::string& cls) {
         t.Line({.stud = "S1", .kind = "A1", .amount = "3000", .month = "200505", .entryId = "ZZZZZZ", .classNo = cls});
       },
       "沒有本程式的轉檔紀錄"},
      {"an older program's run, then a run of a version that kept nothing",
       [](ClassMonthUndoTest& t, const std::string& cls) {
         t.Line({.stud = "S1", .kind = "A1", .amount = "3000", .month = "200505", .entryId = "ZZZZZZ", .classNo = cls});
         ASSERT_TRUE(t.Loop(ClassWork::FeeRun, "94/05", cls).outcome.done);
         t.Exec("DELETE FROM TQ_RUN_KEPT_ROW WHERE RUN_CLASS_NO = '" + cls + "'");
       },
       "第一次轉檔前已有自動產生的資料"},
      {"a prepayment it offset was moved to another class by hand",
       [](ClassMonthUndoTest& t, const std::string& cls) {
         ASSERT_TRUE(t.Loop(ClassWork::FeeRun, "94/05", cls).outcome.done);
         t.Exec("UPDATE TQM06 SET CLASS_NO='C09' WHERE STUD_NO='S1' AND ACTIVE_YM='" + cls + "'");
       },
       "學生 S1 的預收款（2,000）"},
      {"never run", [](ClassMonthUndoTest&, const std::string&) {}, "沒有可撤銷的轉檔"},
      // The undo put the older program's rows back as the first run found
      // them: the month is as before that run, with nothing to take back.
      {"an older program's run, then run and undone by this program",
       [](ClassMonthUndoTest& t, const std::string& cls) {
         t.Line({.stud = "S1", .kind = "A1", .amount = "3000", .month = "200505", .entryId = "ZZZZZZ", .classNo = cls});
         ASSERT_TRUE(t.Loop(ClassWork::FeeRun, "94/05", cls).outcome.done);
         ASSERT_TRUE(t.Loop(ClassWork::Undo, "94/05", cls).outcome.done);
       },
       "沒有可撤銷的轉檔"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const RefusalCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string cls = "R0" + std::to_string(i);
    RichClass(cls);
    c.arrange(*this, cls);
    const std::vector<std::string> before = Dump();
    // A month with nothing to take back is refused before any class is
    // begun (no record row); the others are begun and refused with their reason.
    const bool nothing = c.reason == "沒有可撤銷的轉檔";
    EXPECT_EQ(ClassesToUndo(*data_, Request("94/05", cls), {cls}).empty(), nothing);
    const ClassRunOutcome refused = Loop(ClassWork::Undo, "94/05", cls).outcome;
    EXPECT_FALSE(refused.done);
    EXPECT_EQ(refused.failedStep, c.reason.rfind("學生", 0) == 0 ? "還原沖銷之預收款" : "確認本月可以撤銷");
    EXPECT_THAT(refused.reason, HasSubstr(c.reason));
    EXPECT_EQ(Dump(), before);
  }
}

// Rows the runs deleted or changed though no run wrote them, and rows that
// were there before any run on record: each case on a class of its own,
// after its runs and edits the undo leaves every school table as it was
// before the first run.
struct GivenBackCase {
  std::string name;
  std::function<void(ClassMonthUndoTest&, const std::string& cls)> arrange;
  std::function<void(ClassMonthUndoTest&, const std::string& cls)> runs;
};

TEST_P(ClassMonthUndoTest, TheUndoGivesBackExactlyWhatTheFirstRunFound) {
  const auto run = [](ClassMonthUndoTest& t, const std::string& cls, const std::string& student = "",
                      const std::string& mark = "") {
    FeeRunRequest r = t.Request("94/05", cls);
    r.StudNo = student;
    r.SFeeMark = mark;
    ClassLoopSettings settings = t.LoopSettings();
    ClassLoopObserver quiet;
    const ClassRunOutcome o = RunClasses(*t.data_, r, {cls}, quiet, settings).classes.at(0).outcome;
    ASSERT_TRUE(o.done) << o.failedStep << " " << o.reason;
  };
  const std::vector<GivenBackCase> cases = {
      {"an older program's summary row of May beside a row saved by hand",
       [](ClassMonthUndoTest& t, const std::string& cls) {
         t.Summary({.stud = "S2", .coll = "3000", .month = "200505", .entryId = "ZZZZZZ", .classNo = cls});
         t.Line({.stud = "S2", .kind = "A1", .amount = "2500", .month = "200505", .seq = "0009", .classNo = cls});
       },
       [&](ClassMonthUndoTest& t, const std::string& cls) { run(t, cls); }},
      {"a Z3 line of April saved by hand, which the carry-forward deletes",
       [](ClassMonthUndoTest& t, const std::string& cls) {
         t.Line({.stud = "S1", .kind = "Z3", .amount = "-500", .seq = "1000", .remk = "手動", .classNo = cls});
         t.Summary({.stud = "S2", .coll = "-300", .modifyId = "Z3", .classNo = cls});
       },
       [&](ClassMonthUndoTest& t, const std::string& cls) {
         run(t, cls);
         run(t, cls);
       }},
      {"a line of May saved by hand, repriced by two runs with the new-price mark",
       [](ClassMonthUndoTest& t, const std::string& cls) {
         t.Line({.stud = "S1", .kind = "A1", .amount = "2500", .month = "200505", .seq = "0009", .classNo = cls});
       },
       [&](ClassMonthUndoTest& t, const std::string& cls) {
         run(t, cls, "", "*");
         run(t, cls, "S1", "*");
       }},
      {"a prepayment taken off the class by hand and offset again by a rerun",
       [](ClassMonthUndoTest&, const std::string&) {},
       [&](ClassMonthUndoTest& t, const std::string& cls) {
         run(t, cls);
         t.Exec("UPDATE TQM06 SET PROC_YN='N', CLASS_NO=NULL WHERE STUD_NO='S1' AND ACTIVE_YM='" + cls + "'");
         run(t, cls);
       }},
      {"one student's run, then the whole class's",
       [](ClassMonthUndoTest& t, const std::string& cls) {
         t.Line({.stud = "S2", .kind = "Z3", .amount = "-100", .seq = "1000", .classNo = cls});
       },
       [&](ClassMonthUndoTest& t, const std::string& cls) {
         run(t, cls, "S1");
         run(t, cls, "", "*");
       }},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const GivenBackCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string cls = "G0" + std::to_string(i);
    RichClass(cls);
    c.arrange(*this, cls);
    const std::vector<std::string> before = Dump();
    c.runs(*this, cls);
    ASSERT_NE(Dump(), before);
    const ClassRunOutcome undone = Loop(ClassWork::Undo, "94/05", cls).outcome;
    ASSERT_TRUE(undone.done) << undone.failedStep << " " << undone.reason;
    EXPECT_EQ(Dump(), before);
  }
}

TQ_ON_BOTH_DATABASES(ClassMonthUndoTest);

}  // namespace
}  // namespace tq::test
