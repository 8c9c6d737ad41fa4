// The loop over the ticked classes: each class all or nothing, one run at a
// time per branch, class and fee month, conflicts redone, and whatever a
// class meets turned into its outcome while the other classes still run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "data/class_admission.h"
#include "data/db_error.h"
#include "fee_run_fixture.h"
#include "feerun/class_unit.h"
#include "data/run_lock.h"
#include "feerun/run_history.h"
#include "feerun/run_kept_rows.h"
#include "feerun/run_prepayments.h"
#include "feerun/run_record.h"
#include "feerun/run_report_text.h"
#include "support/test_account.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// What the loop told its driver, one text per event.
class NotedProgress : public ClassLoopObserver {
 public:
  void ClassStarting(const ClassPosition& at) override {
    events.push_back("start " + at.classNo + " " + std::to_string(at.number) + "/" + std::to_string(at.count));
  }
  void ClassWaiting(const ClassPosition& at, std::string_view why) override {
    events.push_back("wait " + at.classNo + " " + std::string(why));
    if (onWaiting) onWaiting();
  }
  void ClassEnded(const ClassPosition& at, const ClassRunOutcome& outcome) override {
    events.push_back("end " + at.classNo + (outcome.done ? " done" : " failed"));
  }
  std::vector<std::string> events;
  std::function<void()> onWaiting;  // called as a class starts to wait
};

class ClassLoopTest : public FeeRunTest {
 protected:
  std::vector<ClassRunOutcome> RunLoop(const std::vector<std::string>& classNos, ClassLoopSettings settings) {
    report_ = RunClasses(*data_, Request(), classNos, progress_, settings);
    std::vector<ClassRunOutcome> outcomes;
    for (const ClassReport& c : report_.classes) outcomes.push_back(c.outcome);
    return outcomes;
  }
  std::vector<ClassRunOutcome> RunLoop(const std::vector<std::string>& classNos) {
    return RunLoop(classNos, LoopSettings());
  }
  // Rows of the tables the run writes that belong to one class.
  std::vector<std::string> RowsOfClass(const std::string& classNo) {
    std::vector<std::string> rows;
    for (const std::string& row : Snapshot()) {
      if (row.find("|" + classNo + "|") != std::string::npos) rows.push_back(row);
    }
    return rows;
  }
  ClassMonthKey KeyOf(const std::string& classNo) const { return {.branch = "01", .classNo = classNo, .feeYm = "200505"}; }

  NotedProgress progress_;
  RunReport report_;
};

// The last step fails: the class's fee lines, the previous month's closing
// rows and the prepayment marks written before it are all undone, and the
// class done before it stays done.
TEST_P(ClassLoopTest, AClassThatFailsAtItsLastStepLeavesItsRowsAsTheyWere) {
  RichClass("C01");
  RichClass("C02");
  const std::vector<std::string> before = RowsOfClass("C02");
  const std::vector<std::string> prepaymentsBefore = Prepayments();
  FailSummaryOf("C02");

  const std::vector<ClassRunOutcome> outcomes = RunLoop({"C01", "C02"});
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].done) << outcomes[0].reason;
  EXPECT_FALSE(outcomes[1].done);
  EXPECT_EQ(outcomes[1].classNo, "C02");
  EXPECT_EQ(outcomes[1].failedStep, "產生當月應收彙總");
  EXPECT_THAT(outcomes[1].reason, HasSubstr("summary locked"));
  EXPECT_EQ(RowsOfClass("C02"), before);
  EXPECT_THAT(Summaries("200505", "C01"), Not(IsEmpty()));
  // S1 of C01 prepaid for the prefix C01 and C02 share; C01 applied it.
  EXPECT_NE(Prepayments(), prepaymentsBefore);
  // The SQL error box for the failed class only.
  ASSERT_EQ(host_->boxes.size(), 1u);
  EXPECT_EQ(host_->boxes[0].caption, "SQL 問題");
  EXPECT_EQ(progress_.events,
            (std::vector<std::string>{"start C01 1/2", "end C01 done", "start C02 2/2", "end C02 failed"}));

  Exec("DROP TRIGGER SUMMARY_LOCKED");
  const std::vector<ClassRunOutcome> rerun = RunLoop({"C02"});
  EXPECT_TRUE(rerun[0].done) << rerun[0].reason;
  EXPECT_THAT(Summaries("200505", "C02"), Not(IsEmpty()));
}

TEST_P(ClassLoopTest, WhateverAClassRaisesIsUndoneAndBecomesItsOutcome) {
  RichClass("C01");
  RichClass("C02");
  const std::vector<std::string> before = RowsOfClass("C01");
  ClassLoopSettings settings = LoopSettings();
  const ClassRunner real = settings.runClass;
  settings.runClass = [&](DataAccess& data, const FeeRunRequest& request) {
    ClassRunOutcome outcome = real(data, request);
    if (request.ClassNo == "C01") throw std::runtime_error("記憶體不足");
    return outcome;
  };
  const std::vector<ClassRunOutcome> outcomes = RunLoop({"C01", "C02"}, settings);
  EXPECT_FALSE(outcomes[0].done);
  EXPECT_EQ(outcomes[0].reason, "記憶體不足");
  EXPECT_EQ(RowsOfClass("C01"), before);
  EXPECT_TRUE(outcomes[1].done);
  EXPECT_EQ(FailedClassCount(report_), 1);
  EXPECT_EQ(FailedClassesText(report_), "下列班級轉檔未完成，請查明原因後重新轉檔：\n班級 C01：記憶體不足");
}

struct LockRowCase {
  std::string name;
  std::string leaseId;
  int leaseSecondsLeft;
  bool refused;
};

TEST_P(ClassLoopTest, ALiveLeaseOfAnotherClientRefusesTheClassAndOneRunOutDoesNot) {
  const std::vector<LockRowCase> cases = {
      {"a live lease", "LEASE-1", 600, true},
      {"a lease run out", "LEASE-2", -5, false},
      {"a direct run that ended", "", 600, false},
  };
  RichClass("C01");
  EnsureRunLockTable(db_->Admin());
  for (const LockRowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM TQ_RUN_LOCK");
    Exec("DELETE FROM TQT08 WHERE FEE_YM='200505' AND ENTRY_ID='ZZZZZZ'");
    Exec("INSERT INTO TQ_RUN_LOCK (BRANCH,CLASS_NO,FEE_YM,HOLDER,LEASE_ID,LEASE_UNTIL,CLAIMED_AT) VALUES "
         "('01','C01','200505','使用者 OTHER（電腦 pc9，程序 42）','" + c.leaseId + "'," + Now() + " + " +
         std::to_string(c.leaseSecondsLeft) + ",0)");
    const std::vector<std::string> before = RowsOfClass("C01");
    const ClassRunOutcome outcome = RunLoop({"C01"}).at(0);
    EXPECT_EQ(outcome.done, !c.refused) << outcome.reason;
    if (c.refused) {
      EXPECT_EQ(outcome.failedStep, "確認班級未在轉檔中");
      EXPECT_THAT(outcome.reason, HasSubstr("使用者 OTHER（電腦 pc9，程序 42）"));
      EXPECT_THAT(outcome.reason, HasSubstr("C01"));
      EXPECT_EQ(RowsOfClass("C01"), before);
      EXPECT_EQ(Scalar("SELECT LEASE_ID FROM TQ_RUN_LOCK WHERE CLASS_NO = 'C01'"), c.leaseId);
    } else {
      // The row now names this run, and no lease.
      EXPECT_THAT(Scalar("SELECT HOLDER FROM TQ_RUN_LOCK WHERE CLASS_NO = 'C01'"), HasSubstr("使用者 U01"));
      EXPECT_EQ(Scalar("SELECT LEASE_ID FROM TQ_RUN_LOCK WHERE CLASS_NO = 'C01'"), "");
    }
  }
}

// A school's database holds the fee tables alone: the first class makes
// the run-lock table, and the class's row names the run.
TEST_P(ClassLoopTest, TheRunLockTableIsMadeBeforeTheFirstClass) {
  RichClass("C01");
  const std::string runLockTables = RunLockTableQuery(db_->Admin().Dialect());
  ASSERT_EQ(Scalar(runLockTables), "0");
  const ClassRunOutcome outcome = RunLoop({"C01"}).at(0);
  EXPECT_TRUE(outcome.done) << outcome.reason;
  EXPECT_EQ(Scalar(runLockTables), "1");
  EXPECT_THAT(Scalar("SELECT HOLDER FROM TQ_RUN_LOCK WHERE CLASS_NO = 'C01' AND FEE_YM = '200505'"),
              HasSubstr("使用者 U01"));
  EXPECT_THAT(Summaries("200505", "C01"), Not(IsEmpty()));
}

// The clerk stops the run while its second class is at work: that class is
// finished, all of it, the one before stays done, and the classes after it
// are not run, their rows as they were.
TEST_P(ClassLoopTest, AStopFinishesTheClassAtWorkAndRunsNoneAfterIt) {
  for (const std::string cls : {"C01", "C02", "C03", "C04"}) RichClass(cls);
  const std::vector<std::string> untouched = RowsOfClass("C03");
  struct StoppingProgress : NotedProgress {
    bool stop = false;
    bool StopRequested() override { return stop; }
  } progress;
  ClassLoopSettings settings = LoopSettings();
  const ClassRunner real = settings.runClass;
  settings.runClass = [&](DataAccess& data, const FeeRunRequest& request) {
    if (request.ClassNo == "C02") progress.stop = true;  // pressed while C02 is at work
    return real(data, request);
  };
  report_ = RunClasses(*data_, Request(), {"C01", "C02", "C03", "C04"}, progress, settings);

  ASSERT_EQ(report_.classes.size(), 4u);
  EXPECT_TRUE(report_.stopped);
  EXPECT_TRUE(report_.classes[0].outcome.done);
  EXPECT_TRUE(report_.classes[1].outcome.done);
  for (size_t i : {2u, 3u}) {
    EXPECT_TRUE(report_.classes[i].notRun);
    EXPECT_EQ(OutcomeWord(report_, report_.classes[i]), "未處理（已停止）");
  }
  EXPECT_EQ(FailedClassCount(report_), 0);
  EXPECT_EQ(NotRunClassCount(report_), 2);
  EXPECT_THAT(Summaries("200505", "C02"), Not(IsEmpty()));
  EXPECT_EQ(RowsOfClass("C03"), untouched);
  EXPECT_EQ(progress.events,
            (std::vector<std::string>{"start C01 1/4", "end C01 done", "start C02 2/4", "end C02 done"}));
  EXPECT_THAT(ReportTableText(report_), HasSubstr("2 完成／2 未處理"));
}

TQ_ON_BOTH_DATABASES(ClassLoopTest);

// The closing text of classes not done: a run's asks for the month to be
// run again, an undo's for the undo, which running the month would undo.
TEST(FailedClassesTextTest, AnUndoNotDoneIsNotToldToRunTheMonthAgain) {
  RunReport report;
  report.classes.push_back(
      {.outcome = ClassRunOutcome::Failed("C01", {.step = "確認本月可以撤銷", .reason = "請先撤銷 94/06，再撤銷 94/05"})});
  EXPECT_EQ(FailedClassesText(report),
            "下列班級轉檔未完成，請查明原因後重新轉檔：\n班級 C01：確認本月可以撤銷，請先撤銷 94/06，再撤銷 94/05");
  report.undo = true;
  EXPECT_EQ(FailedClassesText(report),
            "下列班級撤銷轉檔未完成，請依原因處理後再撤銷：\n班級 C01：確認本月可以撤銷，請先撤銷 94/06，再撤銷 94/05");
}

// On one MariaDB server the named lock refuses a second run at once and
// names who holds the class.
class ClassLoopOnMariaDbTest : public ClassLoopTest {};

TEST_P(ClassLoopOnMariaDbTest, AClassAnotherRunHoldsIsRefusedAtOnceNamingTheHolder) {
  RichClass("C01");
  RichClass("C02");
  auto other = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
  EnsureRunLockTable(*other);
  ClaimRunLockRow(*other, KeyOf("C01"), "使用者 OTHER（電腦 pc9，程序 42）");
  NamedClassLock held(*other, KeyOf("C01"));
  ASSERT_TRUE(held.Held());
  const std::vector<std::string> before = RowsOfClass("C01");

  const auto start = std::chrono::steady_clock::now();
  const std::vector<ClassRunOutcome> outcomes = RunLoop({"C01", "C02"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // never waits behind it
  EXPECT_FALSE(outcomes[0].done);
  EXPECT_THAT(outcomes[0].reason, HasSubstr("正由 使用者 OTHER（電腦 pc9，程序 42）"));
  EXPECT_EQ(RowsOfClass("C01"), before);
  EXPECT_TRUE(outcomes[1].done) << outcomes[1].reason;
  // A refused class raised nothing: no SQL error box.
  EXPECT_TRUE(host_->boxes.empty());
}

// A deadlock or a cluster's certification failure rolls the class back; it
// is run again and ends with the rows of one clean run. A conflict that
// never clears gives up once the time for conflicts has run out, with
// nothing written.
TEST_P(ClassLoopOnMariaDbTest, AConflictRollsTheClassBackAndRunsItAgain) {
  RichClass("C01");
  ClassLoopSettings settings = LoopSettings();
  const ClassRunner real = settings.runClass;
  int calls = 0;
  int conflicts = 1;
  settings.runClass = [&](DataAccess& data, const FeeRunRequest& request) {
    ClassRunOutcome outcome = real(data, request);
    if (++calls > conflicts) return outcome;
    outcome.done = false;
    outcome.failedStep = "產生當月應收彙總";
    outcome.error = DbError(1213, "Deadlock found when trying to get lock; try restarting transaction", "INSERT",
                            DbFailureKind::Conflict);
    outcome.reason = DbErrorReason(*outcome.error);
    return outcome;
  };
  ASSERT_TRUE(RunLoop({"C01"}, settings).at(0).done);
  EXPECT_EQ(calls, 2);
  // The retry is told with its number and what rolled the class back.
  EXPECT_EQ(progress_.events[1],
            "wait C01 與其他轉檔衝突，重新處理（第 1 次；產生當月應收彙總：執行錯誤，Error Code:1213 Deadlock found "
            "when trying to get lock; try restarting transaction）");
  const std::vector<std::string> redone = Snapshot();
  ASSERT_TRUE(RunLoop({"C01"}).at(0).done);
  EXPECT_EQ(Snapshot(), redone);

  Exec("DELETE FROM TQT08 WHERE FEE_YM='200505' AND ENTRY_ID='ZZZZZZ'");
  const std::vector<std::string> before = Snapshot();
  calls = 0;
  conflicts = 1000;
  progress_.events.clear();
  settings.conflictWait = std::chrono::milliseconds(1500);
  const auto start = std::chrono::steady_clock::now();
  const ClassRunOutcome outcome = RunLoop({"C01"}, settings).at(0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.error->Number(), 1213);
  // Tried again after pauses that grow: a few tries within the time given,
  // not one after another at once; each retry told, and their number in
  // the class's reason.
  EXPECT_GE(calls, 3);
  EXPECT_LE(calls, 12);
  const auto retriesTold = std::count_if(progress_.events.begin(), progress_.events.end(), [](const std::string& event) {
    return event.starts_with("wait C01 與其他轉檔衝突，重新處理（第 ");
  });
  EXPECT_EQ(retriesTold, calls - 1);
  EXPECT_THAT(outcome.reason, HasSubstr("（重新處理 " + std::to_string(calls - 1) + " 次後仍衝突）"));
  EXPECT_LE(took, std::chrono::milliseconds(1500) + std::chrono::seconds(5));
  EXPECT_EQ(Snapshot(), before);
}

// An account with the clerks' rights on the fee tables but none to create
// a table: without the run-lock table no class runs, and the clerk is told
// which right is missing and where the table's DDL is; once an
// administrator has made it, the class runs.
TEST_P(ClassLoopOnMariaDbTest, AnAccountThatMayNotMakeTheRunLockTableRunsNoClassAndSaysWhy) {
  RichClass("C01");
  TestAccount clerk(db_->Admin(), db_->ConnectionString(), "clerk");
  for (const std::string table : {"TQT08", "TQM05", "TQM06", "TQT01", "TQT02", "TQC05", "TQM02"}) {
    clerk.Grant("SELECT, INSERT, UPDATE, DELETE", table);
  }
  context_.DirectConnection = OpenDirectConnection(clerk.ConnectionString(), "/");
  const std::vector<std::string> before = Snapshot();

  const ClassRunOutcome refused = RunLoop({"C01"}).at(0);
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.failedStep, "確認班級未在轉檔中");
  EXPECT_THAT(refused.reason, HasSubstr("資料庫缺少轉檔鎖定資料表 TQ_RUN_LOCK"));
  EXPECT_THAT(refused.reason, HasSubstr("CREATE"));
  EXPECT_THAT(refused.reason, HasSubstr("/usr/share/doc/tq47150/admin/program-tables.md"));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Scalar(RunLockTableQuery(SqlDialect::MariaDB)), "0");

  // As the administrator's guide's DDL and grants make the program's tables.
  for (const ProgramTable* table : {&kRunLockTable, &kRunRecordTable, &kRunPrepaymentTable, &kRunKeptRowTable}) {
    Exec(table->creation(SqlDialect::MariaDB));
    clerk.Grant(std::string(table->rights), std::string(table->name));
  }
  const ClassRunOutcome done = RunLoop({"C01"}).at(0);
  EXPECT_TRUE(done.done) << done.reason;
}

// What a class's month holds after it, as the report shows it.
std::string FiguresAfter(const ClassReport& c) {
  if (!c.after) return "not counted";
  const MonthFigures& f = *c.after;
  return std::to_string(f.regularLines.count) + " lines " + f.regularLines.sum.ToText() + ", " +
         std::to_string(f.prepaymentOffsetLines.count) + " offsets " + f.prepaymentOffsetLines.sum.ToText() +
         ", receivable " + f.receivable.sum.ToText();
}

// A deadlock rolls back the dry run's whole transaction, and with it what
// the classes before it wrote: the class is run again after those classes
// are run again, so that it finds what a real run's class finds. C01A and
// C01B share the class prefix C01 of S1's prepayments: a real run offsets
// them in C01A alone, and so must the preview.
TEST_P(ClassLoopOnMariaDbTest, ADryRunThatLosesItsTransactionToADeadlockShowsTheRealRunsFigures) {
  RichClass("C01A");
  RichClass("C01B");
  Exec("CREATE TABLE DEADLOCK_PROBE (ID INT PRIMARY KEY, N INT)");
  Exec("INSERT INTO DEADLOCK_PROBE VALUES (1, 0), (2, 0)");
  Exec("CREATE TABLE DEADLOCK_WEIGHT (ID INT)");
  const std::vector<std::string> before = DumpTables(db_->Admin());

  ClassLoopSettings settings = LoopSettings();
  settings.dryRun = true;
  const ClassRunner real = settings.runClass;
  bool deadlocked = false;
  settings.runClass = [&](DataAccess& data, const FeeRunRequest& request) {
    if (request.ClassNo != "C01B" || deadlocked) return real(data, request);
    deadlocked = true;
    // Another session, heavier than the dry run's transaction so that the
    // server rolls back the dry run, takes the rows in the other order.
    Connection& mine = *data.DirectConnectionOrNull();
    mine.Execute("UPDATE DEADLOCK_PROBE SET N = N + 1 WHERE ID = 1");
    std::promise<void> holdsRowTwo;
    std::string theirFailure;
    std::thread other([&] {
      try {
        auto theirs = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
        theirs->Begin();
        for (int i = 0; i < 5; ++i) {
          theirs->Execute("INSERT INTO DEADLOCK_WEIGHT (ID) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                          "FROM n WHERE i < 900) SELECT i FROM n");
        }
        theirs->Execute("UPDATE DEADLOCK_PROBE SET N = N + 1 WHERE ID = 2");
        holdsRowTwo.set_value();
        theirs->Execute("UPDATE DEADLOCK_PROBE SET N = N + 1 WHERE ID = 1");
        theirs->Rollback();
      } catch (const std::exception& error) {
        theirFailure = error.what();
        holdsRowTwo.set_value();
      }
    });
    holdsRowTwo.get_future().wait();
    ClassRunOutcome outcome;
    try {
      mine.Execute("UPDATE DEADLOCK_PROBE SET N = N + 1 WHERE ID = 2");
      outcome.reason = "no deadlock";
    } catch (const DbError& error) {
      outcome.error = error;
      outcome.reason = DbErrorReason(error);
    }
    other.join();
    EXPECT_EQ(theirFailure, "");
    return outcome;
  };
  RunLoop({"C01A", "C01B"}, settings);
  ASSERT_TRUE(deadlocked);
  const RunReport preview = report_;
  ASSERT_EQ(preview.classes.size(), 2u);
  EXPECT_TRUE(preview.classes[0].outcome.done) << preview.classes[0].outcome.reason;
  EXPECT_TRUE(preview.classes[1].outcome.done) << preview.classes[1].outcome.reason;
  EXPECT_EQ(DumpTables(db_->Admin()), before);

  RunLoop({"C01A", "C01B"});
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(FiguresAfter(preview.classes[i]), FiguresAfter(report_.classes[i]));
  ASSERT_TRUE(report_.classes[1].after);
  EXPECT_EQ(report_.classes[1].after->prepaymentOffsetLines.count, 0);
}

// The run at work names itself in its class's own transaction, nothing
// committed before it: a clerk the named lock refuses meanwhile, and the
// history, read that run's name rather than the run's before it.
TEST_P(ClassLoopOnMariaDbTest, AClerkRefusedMeanwhileAndTheHistoryNameTheRunAtWork) {
  RichClass("C01");
  EnsureRunLockTable(db_->Admin());
  ClaimRunLockRow(db_->Admin(), KeyOf("C01"), "使用者 EARLIER（電腦 pc1，程序 7）");
  ClassLoopSettings settings = LoopSettings();
  settings.holder = "使用者 NOW（電腦 pc2，程序 8）";
  const ClassRunner real = settings.runClass;
  std::string toldRefused;
  std::vector<RunHistoryEntry> atWork;
  settings.runClass = [&](DataAccess& data, const FeeRunRequest& request) {
    ProgramContext context;
    context.UserId = "U02";
    context.AccessMode = AccessMode::Direct;
    context.DirectConnection = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
    NotingHost host(log_);
    DataAccess other(context, host);
    const NamedClassLock second(*context.DirectConnection, KeyOf("C01"));
    EXPECT_FALSE(second.Held());
    toldRefused = RunLockHolder(*context.DirectConnection, KeyOf("C01"));
    atWork = ReadRunHistory(other, {.branch = "01", .classNo = "C01"});
    return real(data, request);
  };
  ASSERT_TRUE(RunLoop({"C01"}, settings).at(0).done);
  EXPECT_EQ(toldRefused, "使用者 NOW（電腦 pc2，程序 8）");
  ASSERT_FALSE(atWork.empty());
  EXPECT_EQ(atWork[0].outcome, kOutcomeInProgress);
  EXPECT_EQ(atWork[0].holder, "使用者 NOW（電腦 pc2，程序 8）");
}

// The server runs as many classes at once as connect.TXT allows: a class
// that finds every slot taken waits, told so, and runs once one is free; one
// whose wait runs out is refused with nothing written.
TEST_P(ClassLoopOnMariaDbTest, AClassWaitsForAPlaceOnTheServerAndRunsOnceOneIsFree) {
  RichClass("C01");
  auto other = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
  // The slots are the server's: another test's class may hold this one a
  // moment, so the test waits its turn for it.
  ASSERT_EQ(other->Query(AdmissionSlotWait(1, 20)).Value(0).value_or(""), "1");
  ClassLoopSettings settings = LoopSettings();
  settings.classesAtOnce = 1;
  settings.writerWait = std::chrono::milliseconds(1500);
  const std::vector<std::string> before = RowsOfClass("C01");
  const ClassRunOutcome refused = RunLoop({"C01"}, settings).at(0);
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.refusal, ClaimRefusal::WriterBusy);
  EXPECT_THAT(refused.reason, HasSubstr("同時處理的班級已滿"));
  EXPECT_EQ(RowsOfClass("C01"), before);
  EXPECT_THAT(progress_.events, ::testing::Contains("wait C01 等待其他轉檔完成後處理"));

  progress_.events.clear();
  progress_.onWaiting = [&] { other->Query(AdmissionSlotFree(1)); };
  settings.writerWait = std::chrono::seconds(20);
  const ClassRunOutcome done = RunLoop({"C01"}, settings).at(0);
  EXPECT_TRUE(done.done) << done.reason;
  EXPECT_THAT(progress_.events, ::testing::Contains("wait C01 等待其他轉檔完成後處理"));
}

INSTANTIATE_TEST_SUITE_P(Databases, ClassLoopOnMariaDbTest, ::testing::Values(DatabaseKind::MariaDB),
                         KindParamName);

// On SQLite the file's single writer keeps runs apart: a class waits for
// another run's class and is then run in full; a writer that never lets go
// fails the class with nothing written.
class ClassLoopOnSqliteTest : public ClassLoopTest {};

TEST_P(ClassLoopOnSqliteTest, AClassWaitsForAnotherWriterAndFailsCleanlyWhenItNeverEnds) {
  // The record of a class that gave up waits a second for the other writer
  // (and is then told as not written) rather than the file's usual wait.
  auto noting = std::make_unique<NotingConnection>(
      OpenDirectConnection(db_->ConnectionString() + ";BusyWait=1", folder_.AppFolder()), log_);
  connection_ = noting.get();
  context_.DirectConnection = std::move(noting);
  RichClass("C01");
  EnsureRunTables(db_->Admin());
  auto other = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
  other->Begin();
  const std::vector<std::string> before = Snapshot();
  ClassLoopSettings settings = LoopSettings();
  // The other writer holds on throughout: the class gives up after its first try.
  settings.writerWait = std::chrono::milliseconds(0);
  const ClassRunOutcome outcome = RunLoop({"C01"}, settings).at(0);
  EXPECT_FALSE(outcome.done);
  EXPECT_THAT(outcome.reason, HasSubstr("資料庫檔案正由其他程式寫入，等候逾時"));
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"start C01 1/1", "wait C01 等待其他轉檔完成後處理",
                                                        "end C01 failed"}));
  other->Rollback();
  EXPECT_EQ(Snapshot(), before);

  // The other writer ends once the class has told that it waits.
  progress_.events.clear();
  other->Begin();
  progress_.onWaiting = [&] { other->Commit(); };
  settings.writerWait = std::chrono::minutes(10);
  const ClassRunOutcome waited = RunLoop({"C01"}, settings).at(0);
  EXPECT_TRUE(waited.done) << waited.reason;
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"start C01 1/1", "wait C01 等待其他轉檔完成後處理",
                                                        "end C01 done"}));
  EXPECT_THAT(Summaries("200505", "C01"), Not(IsEmpty()));
}

INSTANTIATE_TEST_SUITE_P(Databases, ClassLoopOnSqliteTest, ::testing::Values(DatabaseKind::SQLite), KindParamName);

}  // namespace
}  // namespace tq::test
