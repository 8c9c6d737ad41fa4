// Many clerks at once: the ten classes of one branch, each started by its
// own batch at the same moment, as the clerks of a branch do at month end.
// Every class is done, none refused or failed for another clerk's run, the
// prepayments two classes share are offset once, and the books are those of
// the same classes run one after another.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/open_connection.h"
#include "fee_rows.h"
#include "support/temp_folder.h"
#include "support/test_cluster.h"
#include "support/test_databases.h"
#include "tool_run.h"

namespace tq::test {
namespace {

constexpr int kClasses = 10;

std::vector<std::string> DemoSize() {
  return {"--branches", "1", "--classes", std::to_string(kClasses), "--students-per-class", "10"};
}

std::vector<std::string> OpenClasses(Connection& db) {
  std::vector<std::string> classes;
  const ResultSet rows = db.Query("SELECT CLASS_KEY FROM TQM02 WHERE BRANCH = '01' AND STATUS_CODE = '1'");
  for (const DbRow& row : rows.Rows()) classes.push_back(row[0].value_or(""));
  return classes;
}

std::vector<std::string> ClassRun(const std::string& appFolder, const std::vector<std::string>& classes) {
  std::vector<std::string> args = {"--app-folder", appFolder, "--no-pause", "--any-month", "--month", "9405"};
  for (const std::string& classNo : classes) args.insert(args.end(), {"--class", classNo});
  args.insert(args.end(), {"DEMO", "X", "01", "Y"});
  return args;
}

// The books of the branch's classes run one after another by one batch, on
// a SQLite file of the same demo data.
std::vector<std::string> BooksOfOneRunAfterAnother() {
  TempFolder folder;
  const std::string file = (folder.Path() / "demo.db").string();
  std::vector<std::string> make = {file, "--write-connect", folder.AppFolder()};
  for (const std::string& arg : DemoSize()) make.push_back(arg);
  EXPECT_EQ(RunTool(TQ_DEMO_DB_EXE, folder, make).exitCode, 0);
  const std::unique_ptr<Connection> db = OpenDirectConnection("Driver=SQLite3;Database=" + file, "/");
  const ToolRun run = RunTool(TQ_BATCH_EXE, folder, ClassRun(folder.AppFolder(), OpenClasses(*db)));
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  return BooksByStudent(*db);
}

class ClerksAtOnceTest : public ::testing::TestWithParam<DatabaseKind> {};

TEST_P(ClerksAtOnceTest, TenClassesOfOneBranchAtOnceAreAllDoneWithTheBooksOfOneRunAfterAnother) {
  TQ_REQUIRE_DATABASE(GetParam());
  TempFolder folder;
  TestDatabase database(GetParam(), folder);
  const std::string file = (folder.Path() / "demo.db").string();
  std::vector<std::string> make = {"--write-connect", folder.AppFolder()};
  if (GetParam() == DatabaseKind::SQLite) {
    make.insert(make.begin(), file);
  } else {
    make.insert(make.begin(), {"--connect", database.ConnectionString()});
  }
  for (const std::string& arg : DemoSize()) make.push_back(arg);
  const ToolRun made = RunTool(TQ_DEMO_DB_EXE, folder, make);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::unique_ptr<Connection> db = OpenDirectConnection(
      GetParam() == DatabaseKind::SQLite ? "Driver=SQLite3;Database=" + file : database.ConnectionString(), "/");
  const std::vector<std::string> classes = OpenClasses(*db);
  ASSERT_EQ(classes.size(), static_cast<size_t>(kClasses));

  std::vector<std::unique_ptr<StartedTool>> clerks;
  for (const std::string& classNo : classes) {
    clerks.push_back(
        std::make_unique<StartedTool>(TQ_BATCH_EXE, folder, ClassRun(folder.AppFolder(), {classNo}), classNo));
  }
  for (size_t i = 0; i < clerks.size(); ++i) {
    const ToolRun run = clerks[i]->Wait();
    EXPECT_EQ(run.exitCode, 0) << classes[i] << "\n" << run.out << run.err;
  }
  EXPECT_EQ(db->Query("SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE OUTCOME = 'DONE'").Value(0).value_or(""),
            std::to_string(kClasses));
  EXPECT_EQ(BooksByStudent(*db), BooksOfOneRunAfterAnother());
}

INSTANTIATE_TEST_SUITE_P(Databases, ClerksAtOnceTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

// On the two-node cluster, the clerks of one branch on both nodes: a named
// lock and a row lock hold on their own node only, so the classes of the
// two nodes that touch the same rows meet in the cluster's certification,
// and the one rolled back is run again.
TEST(ClerksAtOnceOnClusterTest, TenClassesOfOneBranchAtOnceOnBothNodesAreAllDoneWithTheBooksOfOneRunAfterAnother) {
  TQ_REQUIRE_CLUSTER();
  TempFolder folder;
  const ClusterDatabase db;
  std::vector<std::string> make = {"--connect", db.On(1), "--write-connect", (folder.Path() / "node1").string()};
  for (const std::string& arg : DemoSize()) make.push_back(arg);
  const ToolRun made = RunTool(TQ_DEMO_DB_EXE, folder, make);
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  folder.Write("node2/connect.TXT", db.On(2) + "\r\n");
  // Node 2 has applied what node 1 committed before its clerks start.
  const std::vector<std::string> classes = OpenClasses(*db.Synced(2));
  ASSERT_EQ(classes.size(), static_cast<size_t>(kClasses));

  std::vector<std::unique_ptr<StartedTool>> clerks;
  for (size_t i = 0; i < classes.size(); ++i) {
    const std::string node = (folder.Path() / (i % 2 == 0 ? "node1" : "node2")).string();
    clerks.push_back(std::make_unique<StartedTool>(TQ_BATCH_EXE, folder, ClassRun(node, {classes[i]}), classes[i]));
  }
  for (size_t i = 0; i < clerks.size(); ++i) {
    const ToolRun run = clerks[i]->Wait();
    EXPECT_EQ(run.exitCode, 0) << classes[i] << "\n" << run.out << run.err;
  }
  const std::vector<std::string> books = BooksOfOneRunAfterAnother();
  for (const int node : {1, 2}) {
    const std::unique_ptr<Connection> on = db.Synced(node);
    EXPECT_EQ(on->Query("SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE OUTCOME = 'DONE'").Value(0).value_or(""),
              std::to_string(kClasses))
        << "node " << node;
    EXPECT_EQ(BooksByStudent(*on), books) << "node " << node;
  }
}

}  // namespace
}  // namespace tq::test
