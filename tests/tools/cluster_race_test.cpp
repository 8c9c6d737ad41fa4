// The batch on a two-node MariaDB Galera cluster: a run through either node
// leaves the same rows on both, and two clerks running one class and month
// at the same time, one on each node, leave the rows of one clean run. A
// named lock holds only on its own node there, so only what both nodes
// certify keeps the second run from doubling the class.
// scripts/test starts the cluster (scripts/galera-test-cluster) and names
// its nodes' sockets in TQ_TEST_GALERA_SOCKET_1 and TQ_TEST_GALERA_SOCKET_2.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>

#include "data/connection.h"
#include "fee_rows.h"
#include "support/temp_folder.h"
#include "support/test_cluster.h"
#include "support/test_databases.h"
#include "tool_run.h"

namespace tq {
namespace {

using test::ClusterDatabase;

// The fee rows as the node holds them once it has applied everything the
// cluster committed before the question.
std::vector<std::string> RowsOn(const ClusterDatabase& db, int node) { return test::FeeRows(*db.Synced(node)); }

// Makes the demo database through node 1 and a program folder per node.
void MakeDemo(const ClusterDatabase& db, const test::TempFolder& folder, std::vector<std::string> size) {
  size.insert(size.end(), {"--connect", db.On(1), "--write-connect", (folder.Path() / "node1").string()});
  const test::ToolRun made = test::RunTool(TQ_DEMO_DB_EXE, folder, size);
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  folder.Write("node2/connect.TXT", db.On(2) + "\r\n");
  // Node 2 applies what node 1 committed a moment later; its batch must not start before.
  RowsOn(db, 2);
}

std::vector<std::string> BatchArgs(const test::TempFolder& folder, int node, std::vector<std::string> classes) {
  std::vector<std::string> args = {"--app-folder", (folder.Path() / ("node" + std::to_string(node))).string(),
                                   "--no-pause", "--month", "9405"};
  args.insert(args.end(), classes.begin(), classes.end());
  args.insert(args.end(), {"DEMO", "X", "01", "Y"});
  return args;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A batch that failed its class names it in its closing list of failed classes.
bool NamesFailedClass(const test::ToolRun& run, const std::string& classNo) {
  const std::vector<std::string> lines = Lines(run.err);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind("班級 " + classNo + "：", 0) == 0;
  });
}

// The rows beyond those of the clean run (a doubled line shows here) and
// those missing from it, a few of each; empty when they are the same.
std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& clean) {
  std::vector<std::string> extra;
  std::vector<std::string> missing;
  std::set_difference(got.begin(), got.end(), clean.begin(), clean.end(), std::back_inserter(extra));
  std::set_difference(clean.begin(), clean.end(), got.begin(), got.end(), std::back_inserter(missing));
  if (extra.empty() && missing.empty()) return "";
  std::string text =
      std::to_string(extra.size()) + " rows beyond one clean run's, " + std::to_string(missing.size()) + " missing";
  for (size_t i = 0; i < std::min<size_t>(extra.size(), 5); ++i) text += "\n  + " + extra[i];
  for (size_t i = 0; i < std::min<size_t>(missing.size(), 5); ++i) text += "\n  - " + missing[i];
  return text;
}

TEST(ClusterRunTest, EveryClassCompletesThroughTheJoinedNodeAndBothNodesAgreeWithSqlite) {
  TQ_REQUIRE_CLUSTER();
  test::TempFolder folder;
  ClusterDatabase db;
  MakeDemo(db, folder, {});
  const test::ToolRun run = test::RunTool(TQ_BATCH_EXE, folder, BatchArgs(folder, 2, {"--all"}));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<std::string> said = Lines(run.out);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "tq47150-batch: 處理完成 ");

  const std::vector<std::string> onNode2 = RowsOn(db, 2);
  const std::string nodes = Difference(RowsOn(db, 1), onNode2);
  EXPECT_TRUE(nodes.empty()) << nodes;

  // The same run on a SQLite file of the same demo data.
  test::TempFolder sqlite;
  const std::string file = (sqlite.Path() / "demo.db").string();
  ASSERT_EQ(test::RunTool(TQ_DEMO_DB_EXE, sqlite, {file, "--write-connect", sqlite.AppFolder()}).exitCode, 0);
  const test::ToolRun alone = test::RunTool(
      TQ_BATCH_EXE, sqlite,
      {"--app-folder", sqlite.AppFolder(), "--no-pause", "--month", "9405", "--all", "DEMO", "X", "01", "Y"});
  ASSERT_EQ(alone.exitCode, 0) << alone.out << alone.err;
  const std::string sqliteRows =
      Difference(onNode2, test::FeeRows(*OpenDirectConnection("Driver=SQLite3;Database=" + file, "/")));
  EXPECT_TRUE(sqliteRows.empty()) << sqliteRows;
}

// Each race: one batch per node, started together. Each ends with status 0
// (the second redone after the first) or 1 with the class refused because
// the other run holds it, at least one of them 0; and both nodes hold
// exactly the rows of one clean run. The first race meets the month not yet
// run, the later ones a rerun.
TEST(ClusterRaceTest, OneClassRunOnBothNodesAtOnceLeavesOneCleanRunsRowsOnBoth) {
  TQ_REQUIRE_CLUSTER();
  const std::string classNo = "A9401";
  // Big enough classes that the two runs overlap for certain.
  const std::vector<std::string> size = {"--classes", "2", "--students-per-class", "300"};

  test::TempFolder cleanFolder;
  ClusterDatabase cleanDb;
  MakeDemo(cleanDb, cleanFolder, size);
  const test::ToolRun single =
      test::RunTool(TQ_BATCH_EXE, cleanFolder, BatchArgs(cleanFolder, 1, {"--class", classNo}));
  ASSERT_EQ(single.exitCode, 0) << single.out << single.err;
  const std::vector<std::string> clean = RowsOn(cleanDb, 1);

  test::TempFolder folder;
  ClusterDatabase db;
  MakeDemo(db, folder, size);
  int done = 0;
  int notDone = 0;
  for (int race = 1; race <= 5; ++race) {
    SCOPED_TRACE("race " + std::to_string(race));
    test::StartedTool first(TQ_BATCH_EXE, folder, BatchArgs(folder, 1, {"--class", classNo}), "node1");
    test::StartedTool second(TQ_BATCH_EXE, folder, BatchArgs(folder, 2, {"--class", classNo}), "node2");
    const test::ToolRun runs[] = {first.Wait(), second.Wait()};
    for (const test::ToolRun& run : runs) {
      EXPECT_TRUE(run.exitCode == 0 || (run.exitCode == 1 && NamesFailedClass(run, classNo) &&
                                        run.err.find("處理中，本班級未處理") != std::string::npos))
          << "status " << run.exitCode << "\n"
          << run.out << run.err;
    }
    EXPECT_TRUE(runs[0].exitCode == 0 || runs[1].exitCode == 0) << runs[0].out << runs[1].out;
    for (const int node : {1, 2}) {
      const std::string difference = Difference(RowsOn(db, node), clean);
      EXPECT_TRUE(difference.empty()) << "node " << node << ": " << difference;
    }
    // Each batch is on record once: done when its class stood, never for a
    // try the cluster rolled back.
    for (const test::ToolRun& run : runs) (run.exitCode == 0 ? done : notDone) += 1;
    for (const int node : {1, 2}) {
      const std::unique_ptr<Connection> record = db.Synced(node);
      const auto count = [&](const std::string& outcomes) {
        return record->Query("SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE CLASS_NO='" + classNo + "' AND OUTCOME IN (" +
                             outcomes + ")").Value(0).value_or("");
      };
      EXPECT_EQ(count("'DONE'"), std::to_string(done)) << "node " << node;
      EXPECT_EQ(count("'FAILED','REFUSED'"), std::to_string(notDone)) << "node " << node;
    }
  }
}

}  // namespace
}  // namespace tq
