// The classes a tier runs for its clients, as a direct run runs them: the
// --connect string's run settings (ClassesAtOnce, ConflictWait) as a
// direct run reads them from connect.TXT, and an undo with nothing to take
// back refused before anything is written, as the direct batch refuses it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "data/class_admission.h"
#include "remote_tier_fixture.h"
#include "support/test_databases.h"
#include "tools/tool_run.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;

class TierClassRunsTest : public RemoteTierTest {
 protected:
  void FillDatabase() override { MakeDemoDatabase(folder_, *db_); }

  ToolRun Batch(const std::string& appFolder, std::vector<std::string> args) {
    args.insert(args.begin(), {"--app-folder", appFolder});
    args.insert(args.end(), {"DEMO", "X", "01", "Y"});
    return RunTool(TQ_BATCH_EXE, folder_, args);
  }
};

TEST_P(TierClassRunsTest, AnUndoWithNothingToTakeBackIsRefusedBeforeAnythingIsWritten) {
  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
  const std::vector<std::string> before = DumpTables(Admin());
  const ToolRun never = Batch(app, {"--no-pause", "--undo", "--month", "9405", "--class", "A9401"});
  EXPECT_EQ(never.exitCode, 2) << never.out << never.err;
  EXPECT_THAT(never.out + never.err, HasSubstr("沒有可撤銷的轉檔：班級 A9401 的 "));
  EXPECT_EQ(DumpTables(Admin()), before);

  // Run and undone: nothing left, and no third row on record.
  ASSERT_EQ(Batch(app, {"--no-pause", "--month", "9405", "--class", "A9401"}).exitCode, 0);
  ASSERT_EQ(Batch(app, {"--no-pause", "--undo", "--month", "9405", "--class", "A9401"}).exitCode, 0);
  const std::string records = Scalar("SELECT COUNT(*) FROM TQ_RUN_RECORD");
  const ToolRun again = Batch(app, {"--no-pause", "--undo", "--month", "9405", "--class", "A9401"});
  EXPECT_EQ(again.exitCode, 2) << again.out << again.err;
  EXPECT_THAT(again.out + again.err, HasSubstr("沒有可撤銷的轉檔"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_RECORD"), records);
}

// Whether each of many classes has something to undo is asked of the tier
// in one request with start-up's reads, not one request a class: a branch
// over a slow link pays a round trip, not one a class.
TEST_P(TierClassRunsTest, TheUndoOfEveryClassAsksWhatItCanTakeBackInOneRequest) {
  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
  const auto reads = [&] {
    const std::string log = tier_->Log();
    size_t count = 0;
    for (size_t at = log.find("POST /read"); at != std::string::npos; at = log.find("POST /read", at + 1)) ++count;
    return count;
  };
  const size_t before = reads();
  const ToolRun all = Batch(app, {"--no-pause", "--undo", "--month", "9405", "--all"});
  EXPECT_EQ(all.exitCode, 2) << all.out << all.err;
  EXPECT_THAT(all.out + all.err, HasSubstr("沒有可撤銷的轉檔"));
  EXPECT_LE(reads() - before, 2u) << tier_->Log();
}

INSTANTIATE_TEST_SUITE_P(Databases, TierClassRunsTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

// MariaDB alone: SQLite's file takes one writer at a time and has no slots.
class TierRunSettingsTest : public TierClassRunsTest {};

// A tier whose --connect string says ClassesAtOnce=1 takes only the
// server's first slot: with it held elsewhere, the class waits its turn
// and runs once the slot is free.
TEST_P(TierRunSettingsTest, TheConnectStringsClassesAtOnceBoundsTheTiersClasses) {
  TierStarter oneAtOnce(folder_, db_->ConnectionString() + ";ClassesAtOnce=1;ConflictWait=5");
  const std::unique_ptr<TierProcess> tier = oneAtOnce.Start();
  std::unique_ptr<Connection> other = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
  // Other tests of the server may hold the slot a moment.
  ASSERT_EQ(other->Query(AdmissionSlotWait(1, 30)).Value(0).value_or(""), "1");
  const std::string database = Scalar("SELECT DATABASE()");
  const std::string app = WriteClientFolder(folder_, "app", tier->Address());
  std::future<ToolRun> run = std::async(std::launch::async, [&] {
    return Batch(app, {"--no-pause", "--month", "9405", "--class", "A9401"});
  });
  bool waited = false;
  for (int i = 0; i < 300 && !waited; ++i) {
    waited = Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User lock' AND DB = '" +
                    database + "' AND INFO LIKE '%tq47150-slot:1%'") != "0";
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(waited);
  other->Query(AdmissionSlotFree(1));
  const ToolRun done = run.get();
  EXPECT_EQ(done.exitCode, 0) << done.out << done.err;
}

INSTANTIATE_TEST_SUITE_P(Databases, TierRunSettingsTest, ::testing::Values(DatabaseKind::MariaDB),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace tq::test
