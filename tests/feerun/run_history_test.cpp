// Every run, preview and undo of a class on record, read back newest
// first: who ran what, when and with which options, how it ended and at
// which step, with the figures the report showed; a class at work now
// shows as in progress with its holder.
#include <gtest/gtest.h>
#include <unistd.h>

#include "fee_run_fixture.h"
#include "data/run_lock.h"
#include "feerun/run_history.h"
#include "feerun/run_history_text.h"
#include "feerun/run_record.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;

class RunHistoryTest : public FeeRunTest {
 protected:
  void Loop(ClassWork work, const std::vector<std::string>& classNos, bool dryRun = false) {
    ClassLoopSettings settings = LoopSettings();
    settings.work = work;
    settings.dryRun = dryRun;
    FeeRunRequest request = Request();
    request.AddFeeKind = "K1";
    ClassLoopObserver quiet;
    RunClasses(*data_, request, classNos, quiet, settings);
  }
};

TEST_P(RunHistoryTest, RunsRefusalsFailuresUndosAndPreviewsAreOnRecordNewestFirst) {
  for (const std::string cls : {"C01", "C02", "C03"}) RichClass(cls);
  EnsureRunTables(db_->Admin());
  // Another clerk's remote client holds C02 for May.
  Exec("INSERT INTO TQ_RUN_LOCK (BRANCH,CLASS_NO,FEE_YM,HOLDER,LEASE_ID,LEASE_UNTIL,CLAIMED_AT) VALUES "
       "('01','C02','200505','使用者 OTHER（電腦 pc9，程序 42）','LEASE-1'," + Now() + " + 600," + Now() + ")");
  FailSummaryOf("C03");

  Loop(ClassWork::FeeRun, {"C01", "C02", "C03"});
  Loop(ClassWork::Undo, {"C01"});
  Loop(ClassWork::FeeRun, {"C01"}, /*dryRun=*/true);

  const std::vector<RunHistoryEntry> history = ReadRunHistory(*data_, {.branch = "01"});
  ASSERT_EQ(history.size(), 6u);
  struct Seen {
    std::string kind, classNo, outcome, failedStep;
    bool counted;
  };
  const std::vector<Seen> expected = {
      {"", "C02", "IN_PROGRESS", "", false},
      {"PREVIEW", "C01", "DONE", "", true},
      {"UNDO", "C01", "DONE", "", true},
      {"RUN", "C03", "FAILED", "產生當月應收彙總", true},
      {"RUN", "C02", "REFUSED", "確認班級未在轉檔中", false},
      {"RUN", "C01", "DONE", "", true},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const RunHistoryEntry& e = history[i];
    EXPECT_EQ(e.kind, expected[i].kind);
    EXPECT_EQ(e.classNo, expected[i].classNo);
    EXPECT_EQ(e.outcome, expected[i].outcome);
    EXPECT_EQ(e.failedStep, expected[i].failedStep);
    EXPECT_EQ(e.before.has_value(), expected[i].counted);
    EXPECT_EQ(e.feeYm, "200505");
    EXPECT_EQ(e.feeYmText, "94/05");
    EXPECT_GT(e.startedAt, 0);
    if (e.outcome == kOutcomeInProgress) {
      EXPECT_EQ(e.holder, "使用者 OTHER（電腦 pc9，程序 42）");
      continue;
    }
    EXPECT_EQ(e.userId, "U01");
    EXPECT_EQ(e.processId, static_cast<long long>(getpid()));
    EXPECT_FALSE(e.computer.empty());
    EXPECT_EQ(e.addFeeKind, "K1");
    EXPECT_GE(e.endedAt, e.startedAt);
  }
  // One run, one id for its classes; the rolled-back class's reason and
  // the refused class's holder are kept.
  EXPECT_EQ(history[3].runId, history[5].runId);
  EXPECT_NE(history[2].runId, history[5].runId);
  EXPECT_THAT(history[3].reason, HasSubstr("summary locked"));
  EXPECT_THAT(history[4].reason, HasSubstr("使用者 OTHER"));
  // What the undo took back, and what the run had written.
  ASSERT_TRUE(history[2].after && history[5].after);
  EXPECT_EQ(history[2].before->receivable.sum, history[5].after->receivable.sum);
  EXPECT_EQ(history[2].after->regularLines.count, 0);

  EXPECT_EQ(ReadRunHistory(*data_, {.branch = "01", .feeYm = "200505", .classNo = "C01"}).size(), 3u);
  EXPECT_TRUE(ReadRunHistory(*data_, {.branch = "02"}).empty());
  const std::string table = RunHistoryTableText(history);
  EXPECT_THAT(table, HasSubstr("處理中"));
  EXPECT_THAT(table, HasSubstr("撤銷"));
  EXPECT_THAT(table, HasSubstr("加 K1"));

  // On MariaDB a direct run at work holds its class's named lock.
  if (GetParam() == DatabaseKind::MariaDB) {
    auto other = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
    const ClassMonthKey key{.branch = "01", .classNo = "C05", .feeYm = "200505"};
    ClaimRunLockRow(*other, key, "使用者 OTHER（電腦 pc9，程序 43）");
    const std::vector<RunHistoryEntry> free = ReadRunHistory(*data_, {.branch = "01", .classNo = "C05"});
    EXPECT_TRUE(free.empty());
    const NamedClassLock held(*other, key);
    const std::vector<RunHistoryEntry> atWork = ReadRunHistory(*data_, {.branch = "01", .classNo = "C05"});
    ASSERT_EQ(atWork.size(), 1u);
    EXPECT_EQ(atWork[0].outcome, kOutcomeInProgress);
    EXPECT_EQ(atWork[0].holder, "使用者 OTHER（電腦 pc9，程序 43）");
  }
}

// A database no run has touched has no history yet, and says so.
TEST_P(RunHistoryTest, ADatabaseWithoutRunsHasNone) {
  const std::vector<RunHistoryEntry> history = ReadRunHistory(*data_, {});
  EXPECT_TRUE(history.empty());
  EXPECT_EQ(RunHistoryTableText(history), "沒有符合的轉檔紀錄\n");
}

TQ_ON_BOTH_DATABASES(RunHistoryTest);

}  // namespace
}  // namespace tq::test
