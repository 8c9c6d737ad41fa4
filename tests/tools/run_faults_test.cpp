// What the batch leaves behind when runs overlap or die: two clerks' runs of
// one class and month started together never double a line, a run killed
// by its process id at any point leaves its class as it was, and a server
// that dies in the middle of a class fails the class, fails the classes
// still to come at once, and a rerun after its restart gives the rows of a
// clean run. On the demo database of tq-demo-db, on both databases.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "data/connection.h"
#include "fee_rows.h"
#include "support/environment_for.h"
#include "support/private_mariadb_server.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"
#include "tool_run.h"

namespace tq::test {
namespace {

// The class with every kind of student and a prepayment in the demo data.
constexpr const char* kClass = "A9401";

std::vector<std::string> BatchArgs(const std::string& appFolder, const std::vector<std::string>& classes, bool paced) {
  std::vector<std::string> args = {"--app-folder", appFolder, "--month", "9405"};
  if (!paced) args.push_back("--no-pause");
  for (const std::string& cls : classes) args.insert(args.end(), {"--class", cls});
  if (classes.empty()) args.push_back("--all");
  args.insert(args.end(), {"DEMO", "X", "01", "Y"});
  return args;
}

// A demo database made by tq-demo-db, with its connect.TXT in the folder.
void MakeDemo(const TempFolder& folder, DatabaseKind kind, const std::string& connectionString,
              std::vector<std::string> size = {}) {
  std::vector<std::string> args = {"--write-connect", folder.AppFolder()};
  if (kind == DatabaseKind::SQLite) {
    args.insert(args.begin(), (folder.Path() / "demo.db").string());
  } else {
    args.insert(args.begin(), {"--connect", connectionString});
  }
  args.insert(args.end(), size.begin(), size.end());
  const ToolRun made = RunTool(TQ_DEMO_DB_EXE, folder, args);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

std::string DemoConnection(const TempFolder& folder, DatabaseKind kind, const TestDatabase& database) {
  return kind == DatabaseKind::SQLite ? "Driver=SQLite3;Database=" + (folder.Path() / "demo.db").string()
                                      : database.ConnectionString();
}

// Waits until the started batch has said `said` on its standard error:
// by default that it works on a class.
bool WaitForClassStart(const TempFolder& folder, const std::string& name, const std::string& said = "正在處理...") {
  for (int i = 0; i < 600; ++i) {
    if (ReadFileBytes(folder.Path() / (name + ".err")).find(said) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class RunFaultsTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    database_ = std::make_unique<TestDatabase>(GetParam(), folder_);
  }
  bool OnMariaDb() const { return GetParam() == DatabaseKind::MariaDB; }
  std::unique_ptr<Connection> Open() {
    return OpenDirectConnection(DemoConnection(folder_, GetParam(), *database_), folder_.AppFolder());
  }

  TempFolder folder_;
  std::unique_ptr<TestDatabase> database_;
};

// Two clerks (or a clerk and the scheduled batch) start the same class and
// month at once, many times over: the rows end as one clean run leaves
// them. On MariaDB the later run is refused and told who holds the class;
// on SQLite it waits for the first and then runs the class in full.
TEST_P(RunFaultsTest, OverlappingRunsOfOneClassLeaveTheRowsOfOneRun) {
  MakeDemo(folder_, GetParam(), database_->ConnectionString());
  ASSERT_EQ(RunTool(TQ_BATCH_EXE, folder_, BatchArgs(folder_.AppFolder(), {kClass}, false)).exitCode, 0);
  auto db = Open();
  const std::vector<std::string> clean = FeeRows(*db);
  // On MariaDB the later run waits out the named lock's grace of a few
  // seconds before it is refused: the paced run keeps its full pace there,
  // so that it holds the class past the grace.
  std::optional<EnvironmentFor> shortPauses;
  if (!OnMariaDb()) shortPauses.emplace("TQ47150_PAUSE_PERCENT", std::to_string(kShortPausePercent));

  struct Round {
    bool paced;
    int times;
  };
  int refusals = 0;
  for (const Round round : {Round{false, 12}, Round{true, 1}}) {
    for (int i = 0; i < round.times; ++i) {
      SCOPED_TRACE((round.paced ? "paced race " : "race ") + std::to_string(i));
      const std::string firstName = round.paced ? "paced" : "first";
      StartedTool first(TQ_BATCH_EXE, folder_, BatchArgs(folder_.AppFolder(), {kClass}, round.paced), firstName);
      // Paced, the second starts once the first is at work on the class.
      if (round.paced) {
        ASSERT_TRUE(WaitForClassStart(folder_, firstName));
      }
      StartedTool second(TQ_BATCH_EXE, folder_, BatchArgs(folder_.AppFolder(), {kClass}, round.paced), "second");
      for (const ToolRun& run : {first.Wait(), second.Wait()}) {
        if (run.exitCode == 0) continue;
        // Only a refusal may fail a run, and only where runs are refused.
        EXPECT_TRUE(OnMariaDb()) << run.out << run.err;
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("正由 使用者 DEMO（電腦 "), std::string::npos) << run.err;
        ++refusals;
      }
      ASSERT_EQ(FeeRows(*db), clean);
    }
  }
  // Paced, the two runs overlap for certain: the first holds the class for
  // the seconds of its pauses.
  if (OnMariaDb()) {
    EXPECT_GE(refusals, 1);
  }
}

// A run killed by its process id while it works on a big class: whenever
// it dies, the class's rows are those from before the run, and nothing of
// the dead run keeps the next one out.
TEST_P(RunFaultsTest, ARunKilledAtAnyPointLeavesItsClassAsItWas) {
  MakeDemo(folder_, GetParam(), database_->ConnectionString(),
           {"--branches", "1", "--classes", "1", "--students-per-class", "300"});
  // The run dies as at full pace, only sooner.
  const EnvironmentFor shortPauses = ShortPauses();
  auto db = Open();
  const std::vector<std::string> before = FeeRows(*db);
  // From its first statements to its last steps, as the paced class goes at full pace.
  for (const int atFullPaceMs : {200, 1500, 3500, 6000}) {
    const int killAfterMs = atFullPaceMs * kShortPausePercent / 100;
    SCOPED_TRACE("killed after " + std::to_string(killAfterMs) + " ms of its class");
    StartedTool run(TQ_BATCH_EXE, folder_, BatchArgs(folder_.AppFolder(), {}, true), "killed");
    ASSERT_TRUE(WaitForClassStart(folder_, "killed"));
    std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
    kill(run.Pid(), SIGKILL);
    const ToolRun killed = run.Wait();
    ASSERT_EQ(killed.exitCode, -1) << "the class ended before it was killed: " << killed.out;
    EXPECT_EQ(FeeRows(*db), before);
  }
  const ToolRun after = RunTool(TQ_BATCH_EXE, folder_, BatchArgs(folder_.AppFolder(), {}, false));
  EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
  EXPECT_NE(FeeRows(*db), before);
}

// An operator stops the batch while its second class is at work, by its
// process id: SIGINT on SQLite, SIGTERM on MariaDB. The class at work is
// finished, the first stays done, the third is not run and its rows are as
// they were; the table says so and the exit status tells the signal.
TEST_P(RunFaultsTest, ASignalFinishesTheClassAtWorkPrintsTheTableAndRunsNoMore) {
  MakeDemo(folder_, GetParam(), database_->ConnectionString(),
           {"--branches", "1", "--classes", "3", "--students-per-class", "20"});
  // The classes keep their rhythm, only sooner.
  const EnvironmentFor shortPauses = ShortPauses();
  auto db = Open();
  const std::vector<std::string> classes = {"A9401", "E9401", "M9401"};
  const std::vector<std::string> third = FeeRowsOfClass(*db, classes[2]);
  const int signal = OnMariaDb() ? SIGTERM : SIGINT;

  std::vector<std::string> args = BatchArgs(folder_.AppFolder(), classes, true);
  const std::filesystem::path report = folder_.Path() / "run.json";
  args.insert(args.begin(), {"--report", report.string()});
  StartedTool run(TQ_BATCH_EXE, folder_, args, "stopped");
  ASSERT_TRUE(WaitForClassStart(folder_, "stopped", "正在處理...E9401（2/3）"));
  kill(run.Pid(), signal);
  const ToolRun stopped = run.Wait();
  EXPECT_EQ(stopped.exitCode, 128 + signal) << stopped.out << stopped.err;
  EXPECT_NE(stopped.err.find(OnMariaDb() ? "收到 SIGTERM：本班級完成後停止" : "收到 SIGINT：本班級完成後停止"),
            std::string::npos)
      << stopped.err;
  EXPECT_EQ(stopped.err.find("正在處理...M9401"), std::string::npos) << stopped.err;
  std::vector<std::string> outcomes;
  std::istringstream out(stopped.out);
  for (std::string line; std::getline(out, line);) {
    for (const std::string& cls : classes) {
      if (line.rfind(cls + " ", 0) == 0) outcomes.push_back(line.substr(0, line.find("  ", cls.size() + 2)));
    }
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"A9401  完成", "E9401  完成", "M9401  未處理（已停止）"}))
      << stopped.out;
  EXPECT_EQ(FeeRowsOfClass(*db, classes[2]), third);
  for (const std::string& cls : {classes[0], classes[1]}) {
    const std::string summaries = "SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200505' AND ENTRY_ID='ZZZZZZ' AND CLASS_NO='" +
                                  cls + "'";
    EXPECT_NE(db->Query(summaries).Value(0).value_or("0"), "0") << cls;
  }

  // Standard output ends with the stop and the command that runs the rest,
  // which runs the third class alone.
  std::vector<std::string> lines;
  std::istringstream again(stopped.out);
  for (std::string line; std::getline(again, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u) << stopped.out;
  EXPECT_EQ(lines[lines.size() - 2], "tq47150-batch: 已停止：2 班完成，1 班未處理（已停止）");
  const std::string restPrefix = "tq47150-batch: 其餘班級：";
  ASSERT_EQ(lines.back().rfind(restPrefix, 0), 0u) << stopped.out;
  const std::string rest = lines.back().substr(restPrefix.size());
  EXPECT_NE(rest.find(" --class M9401 "), std::string::npos) << rest;
  EXPECT_EQ(rest.find("A9401"), std::string::npos) << rest;
  const ToolRun rerun = RunTool("/bin/sh", folder_, {"-c", rest + " --no-pause"});
  EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
  EXPECT_NE(rerun.out.find("M9401  完成"), std::string::npos) << rerun.out;
  EXPECT_EQ(rerun.out.find("E9401"), std::string::npos) << rerun.out;
  EXPECT_NE(FeeRowsOfClass(*db, classes[2]), third);
  // The rest's report is written beside the stopped run's, which stays.
  EXPECT_NE(rest.find("run-rest.json"), std::string::npos) << rest;
  EXPECT_NE(ReadFileBytes(report).find("\"A9401\""), std::string::npos);
  const std::string restReport = ReadFileBytes(folder_.Path() / "run-rest.json");
  EXPECT_NE(restReport.find("\"M9401\""), std::string::npos) << restReport;
  EXPECT_EQ(restReport.find("\"A9401\""), std::string::npos) << restReport;
}

INSTANTIATE_TEST_SUITE_P(Databases, RunFaultsTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

// The server dies (SIGKILL by its process id) in the middle of the first of
// three classes: that class fails naming the lost connection, the two still
// to come fail at once with the same reason, and after the server's
// restart a rerun leaves exactly the rows a clean run leaves.
TEST(ServerLostMidClassTest, TheClassFailsTheRestFailAtOnceAndARerunRepairs) {
  if (!MariaDbAvailable()) {
    if (RunningUnderCi()) FAIL() << "the test MariaDB server is not running";
    GTEST_SKIP() << "no test MariaDB server (run scripts/test)";
  }
  PrivateMariaDbServer server;
  ASSERT_TRUE(server.Started());
  TempFolder folder;
  TempFolder cleanFolder;
  const std::vector<std::string> size = {"--branches", "1", "--classes", "3", "--students-per-class", "200"};
  MakeDemo(folder, DatabaseKind::MariaDB, server.NewDatabase("tq_lost"), size);
  MakeDemo(cleanFolder, DatabaseKind::MariaDB, server.NewDatabase("tq_clean"), size);
  ASSERT_EQ(RunTool(TQ_BATCH_EXE, cleanFolder, BatchArgs(cleanFolder.AppFolder(), {}, false)).exitCode, 0);

  StartedTool run(TQ_BATCH_EXE, folder, BatchArgs(folder.AppFolder(), {}, true), "lost");
  ASSERT_TRUE(WaitForClassStart(folder, "lost"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  server.Crash();
  const ToolRun lost = run.Wait();
  EXPECT_EQ(lost.exitCode, 1) << lost.out << lost.err;
  std::vector<std::string> failures;
  std::istringstream out(lost.err);
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("班級 ", 0) == 0) failures.push_back(line);
  }
  ASSERT_EQ(failures.size(), 3u) << lost.err;
  EXPECT_TRUE(failures[0].find("2013") != std::string::npos || failures[0].find("2006") != std::string::npos)
      << failures[0];
  for (size_t i = 1; i < failures.size(); ++i) {
    EXPECT_NE(failures[i].find("資料庫連線中斷，本班級未處理"), std::string::npos) << failures[i];
  }

  server.Restart();
  ASSERT_TRUE(server.Started());
  const ToolRun rerun = RunTool(TQ_BATCH_EXE, folder, BatchArgs(folder.AppFolder(), {}, false));
  EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
  auto lostDb = OpenDirectConnection(server.ConnectionString() + ";Database=tq_lost", "/");
  auto cleanDb = OpenDirectConnection(server.ConnectionString() + ";Database=tq_clean", "/");
  EXPECT_EQ(FeeRows(*lostDb), FeeRows(*cleanDb));
}

}  // namespace
}  // namespace tq::test
