// Every run, preview and undo of a class on record, read back newest
// first: who ran what, when and with which options, how it ended and at
// which step, with the figures the report showed; a class at work now
// shows as in progress with its holder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <functional>

#include <nlohmann/json.hpp>

#include "fee_run_fixture.h"
#include "data/run_lock.h"
#include "feerun/run_history.h"
#include "feerun/run_history_text.h"
#include "feerun/run_record.h"
#include "support/stopping_after.h"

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
      {"RUN", "C01", "DONE", "", true},
      {"RUN", "C02", "REFUSED", "確認班級未在轉檔中", false},
      {"RUN", "C03", "FAILED", "產生當月應收彙總", true},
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
  EXPECT_THAT(history[5].reason, HasSubstr("summary locked"));
  EXPECT_THAT(history[4].reason, HasSubstr("使用者 OTHER"));
  // What the undo took back, and what the run had written.
  ASSERT_TRUE(history[2].after && history[3].after);
  EXPECT_EQ(history[2].before->receivable.sum, history[3].after->receivable.sum);
  EXPECT_EQ(history[2].after->regularLines.count, 0);

  EXPECT_EQ(ReadRunHistory(*data_, {.branch = "01", .feeYm = "200505", .classNo = "C01"}).size(), 3u);
  EXPECT_TRUE(ReadRunHistory(*data_, {.branch = "02"}).empty());
  const std::string table = RunHistoryTableText(history);
  EXPECT_THAT(table, HasSubstr("IN_PROGRESS 處理中"));
  EXPECT_THAT(table, HasSubstr("完成 1／勾選 3"));
  EXPECT_THAT(table, HasSubstr("REFUSED 拒絕"));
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

// A run of five stopped after three is one run on record: every ticked
// class under its id from the start, three done and two stopped.
TEST_P(RunHistoryTest, AStoppedRunIsOnRecordClassByClassUnderItsId) {
  const std::vector<std::string> classNos = {"C01", "C02", "C03", "C04", "C05"};
  for (const std::string& cls : classNos) RichClass(cls);
  std::vector<RunHistoryEntry> atFirst;
  StoppingAfter observer(3, [&] { atFirst = ReadRunHistory(*data_, {.branch = "01"}); });
  const RunReport report = RunClasses(*data_, Request(), classNos, observer, LoopSettings());
  ASSERT_TRUE(report.stopped);

  ASSERT_EQ(atFirst.size(), 5u);
  for (size_t i = 0; i < atFirst.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(atFirst[i].runId, report.runId);
    EXPECT_EQ(atFirst[i].classNo, classNos[i]);
    EXPECT_EQ(atFirst[i].outcome, i == 0 ? kOutcomeDone : kOutcomeNotRun);
  }

  const std::vector<RunHistoryEntry> history = ReadRunHistory(*data_, {.branch = "01"});
  ASSERT_EQ(history.size(), 5u);
  for (size_t i = 0; i < history.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history[i].runId, report.runId);
    EXPECT_EQ(history[i].classNo, classNos[i]);
    EXPECT_EQ(history[i].outcome, i < 3 ? kOutcomeDone : kOutcomeStopped);
    EXPECT_EQ(history[i].after.has_value(), i < 3);
  }
  const std::vector<RecordedRun> runs = GroupRuns(history);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].outcome, kOutcomeStopped);
  EXPECT_EQ(runs[0].done, 3);
  EXPECT_EQ(runs[0].classes.size(), 5u);
  const std::string table = RunHistoryTableText(history);
  EXPECT_THAT(table, HasSubstr("完成 3／勾選 5"));
  EXPECT_THAT(table, HasSubstr("STOPPED 已停止"));
  // Two rows a class: the start's and the end's, each in one statement a run.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_RECORD"), "10");
}

// Each value one way: the month as typed (however an earlier version kept
// it) beside the month as stored, times with their zone, outcomes as codes
// with the word beside them in the text forms.
TEST_P(RunHistoryTest, TheRecordWritesEachValueOneWayAndReadsEarlierRowsAlike) {
  RichClass("C01");
  EnsureRunTables(db_->Admin());
  // Rows an earlier version wrote: the screen's month as typed, the batch's
  // with its slash, one row a class, no start rows.
  for (const auto& [run, typed] : {std::pair{"OLD1", "9405"}, std::pair{"OLD2", "94/05"}}) {
    Exec(std::string("INSERT INTO TQ_RUN_RECORD (RUN_ID,RUN_KIND,USER_ID,COMPUTER,PROCESS_ID,STARTED_AT,ENDED_AT,"
                     "BRANCH,CLASS_NO,FEE_YM_TEXT,FEE_YM,OUTCOME) VALUES ('") +
         run + "','RUN','U01','pc1',7,1117000000,1117000009,'01','C01','" + typed + "','200505','DONE')");
  }
  FeeRunRequest typedBare = Request("9405");
  ClassLoopObserver quiet;
  RunClasses(*data_, typedBare, {"C01"}, quiet, LoopSettings());

  const std::vector<RunHistoryEntry> history = ReadRunHistory(*data_, {.branch = "01", .feeYm = "200505"});
  ASSERT_EQ(history.size(), 3u);
  for (const RunHistoryEntry& e : history) {
    SCOPED_TRACE(e.runId);
    EXPECT_EQ(e.feeYmText, "94/05");
    EXPECT_EQ(e.feeYm, "200505");
    EXPECT_EQ(e.outcome, kOutcomeDone);
  }
  EXPECT_EQ(Scalar("SELECT FEE_YM_TEXT FROM TQ_RUN_RECORD WHERE RUN_ID <> 'OLD1' AND RUN_ID <> 'OLD2' "
                   "ORDER BY RECORD_NO DESC LIMIT 1"),
            "94/05");
  // The computer by its name alone.
  EXPECT_EQ(history[0].computer.find("（"), std::string::npos);

  const std::string table = RunHistoryTableText(history);
  EXPECT_THAT(table, HasSubstr("94/05（200505）"));
  EXPECT_THAT(table, HasSubstr("DONE 完成"));
  const std::string csv = RunHistoryCsv(history);
  EXPECT_THAT(csv, HasSubstr(",94/05,200505,"));
  EXPECT_THAT(csv, HasSubstr(",DONE,完成,"));
  const nlohmann::json json = nlohmann::json::parse(RunHistoryJson(history));
  ASSERT_EQ(json["runs"].size(), 3u);
  for (const nlohmann::json& run : json["runs"]) {
    EXPECT_EQ(run["outcome"], "DONE");
    EXPECT_EQ(run["feeMonth"], "94/05");
    EXPECT_EQ(run["storedFeeMonth"], "200505");
    // 2005-05-25T13:46:40+08:00: ISO 8601 with the zone.
    const std::string started = run["startedAt"];
    ASSERT_EQ(started.size(), 25u) << started;
    EXPECT_EQ(started[10], 'T');
    EXPECT_TRUE(started[19] == '+' || started[19] == '-') << started;
    EXPECT_EQ(started[22], ':');
    EXPECT_EQ(run["classes"][0]["outcome"], "DONE");
  }
  EXPECT_EQ(json["runs"][2]["runId"], "OLD1");
}

// The runs chosen by user, kind, dates and whether previews are shown; the
// branch, month and class by the rows the database sends.
TEST_P(RunHistoryTest, TheFiltersChooseWholeRuns) {
  RichClass("C01");
  RichClass("C02");
  Loop(ClassWork::FeeRun, {"C01", "C02"});
  Loop(ClassWork::FeeRun, {"C01"}, /*dryRun=*/true);
  Loop(ClassWork::Undo, {"C02"});
  const long long today = *RecordDateStart(RecordTimeStamp(std::time(nullptr)).substr(0, 10));
  struct Case {
    const char* what;
    RunHistoryFilter filter;
    std::vector<std::string> kinds;
  };
  const std::vector<Case> cases = {
      {"every run", {.branch = "01"}, {"UNDO", "PREVIEW", "RUN"}},
      {"previews hidden", {.branch = "01", .previews = false}, {"UNDO", "RUN"}},
      {"one kind", {.branch = "01", .kind = "PREVIEW", .previews = false}, {"PREVIEW"}},
      {"another user", {.branch = "01", .userId = "OTHER"}, {}},
      {"the user", {.branch = "01", .userId = "U01"}, {"UNDO", "PREVIEW", "RUN"}},
      {"since tomorrow", {.branch = "01", .since = today + 86400}, {}},
      {"today", {.branch = "01", .since = today, .until = today + 86400}, {"UNDO", "PREVIEW", "RUN"}},
      {"until yesterday", {.branch = "01", .until = today}, {}},
      {"one class", {.branch = "01", .classNo = "C02"}, {"UNDO", "RUN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> kinds;
    for (const RecordedRun& run : GroupRuns(ReadRunHistory(*data_, c.filter))) kinds.push_back(run.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
  EXPECT_EQ(RecordDateStart("94/05/01"), RecordDateStart("2005-05-01"));
  EXPECT_EQ(RecordDateStart("940501"), RecordDateStart("20050501"));
  EXPECT_FALSE(RecordDateStart("94/02/30"));
  EXPECT_FALSE(RecordDateStart("9405"));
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
