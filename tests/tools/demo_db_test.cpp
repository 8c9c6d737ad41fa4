// tq-demo-db as a new user meets it: the database it makes opens, holds a
// month that is ready to run, and is the same for the same seed.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/big5.h"
#include "data/connection.h"
#include "feedata/schema.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"
#include "tool_run.h"

namespace tq {
namespace {

using test::DatabaseKind;

using test::ToolRun;

// The fixture and the plain tests both go through here, so each judges the tool by its exit code
// and its captured output streams, as a caller of the program would see it.
ToolRun RunDemoDb(const test::TempFolder& folder, std::vector<std::string> args) {
  return test::RunTool(TQ_DEMO_DB_EXE, folder, std::move(args));
}

// Reads one value from the query's result. Where there is none, the answer is an empty string, so
// a caller can't tell a missing value from an empty one.
std::string Scalar(Connection& connection, const std::string& query) {
  return connection.Query(query).Value(0).value_or("");
}

// The leading "0" keeps std::stol from throwing on an empty answer: "" becomes "0" and gives 0,
// while "12" becomes "012" and still gives 12, since stol reads base 10 by default. It only suits
// counts: "-3" would become "0-3" and read as 0.
long Count(Connection& connection, const std::string& query) { return std::stol("0" + Scalar(connection, query)); }

// Every row of every table, sorted: two databases hold the same data when
// their dumps are equal.

const char* const kRightQuery =
    "Select COUNT(*) FROM PMC01 A ,PMT03 B ,PMT01 C WHERE A.USER_ID='DEMO' AND A.USER_ID=B.USER_ID AND "
    "B.GROUP_ID=C.GROUP_ID AND PROG_ID='TQ47150'";

// Runs each TEST_P once per database kind. ConnectionString, Make and Open must agree on one
// target: Make fills it through the tool, and Open then reads it over a separate connection.
class DemoDbTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    // Made for SQLite too, but there the tests work on the file at SqlitePath() and never ask this
    // object for its connection string.
    database_ = std::make_unique<test::TestDatabase>(GetParam(), folder_);
  }
  // Where the tool writes: a file of its own on SQLite (in a folder whose
  // name Big5 must carry into connect.TXT), the test database on MariaDB.
  std::string ConnectionString() const {
    return GetParam() == DatabaseKind::SQLite ? "Driver=SQLite3;Database=" + SqlitePath().string()
                                              : database_->ConnectionString();
  }
  // The one place that names the SQLite file. Make hands it to the tool and ConnectionString opens
  // it, so a path changed in only one of them would have the tests read another database.
  std::filesystem::path SqlitePath() const { return folder_.Path() / "示範資料" / "demo.db"; }
  // Takes the options by value because it adds the target to them: the bare file path on SQLite,
  // --connect with the connection string on MariaDB. It returns the run unchecked, since one test
  // expects a refusal.
  ToolRun Make(std::vector<std::string> options) {
    if (GetParam() == DatabaseKind::SQLite) {
      // Does nothing when the folder is already there, so a test may call Make several times on
      // the same file.
      std::filesystem::create_directories(SqlitePath().parent_path());
      options.push_back(SqlitePath().string());
    } else {
      options.insert(options.end(), {"--connect", database_->ConnectionString()});
    }
    return RunDemoDb(folder_, options);
  }
  // Opens a fresh connection at each call. Used as *Open() inside an expression, it is closed
  // again at the end of that statement, so it is not left open while the tool next runs.
  std::unique_ptr<Connection> Open() { return OpenDirectConnection(ConnectionString(), folder_.AppFolder()); }

  // Declared before database_, which is built from it: members are destroyed in reverse order, so
  // the folder outlives the test database.
  test::TempFolder folder_;
  std::unique_ptr<test::TestDatabase> database_;
};

// What the first run of 9405 needs to find, each fact as a count.
struct Fact {
  // Shown when the count falls short, so it should say which data is missing.
  const char* what;
  const char* query;
  // An inclusive lower bound: the demo data may grow without breaking the test, but must not fall
  // below it.
  long atLeast;
};

// The batch's month 9405 counts years from 1911, so 94 + 1911 = 2005 and the tables hold it as
// 200505. The month before it, 200504, supplies the earlier fee lines and balances.
TEST_P(DemoDbTest, MakesAMonthReadyToRun) {
  ASSERT_EQ(Make({}).exitCode, 0);
  auto db = Open();
  // Dates are fixed-width yyyymmdd text, so < and <= order them by time. The leaving and starting
  // dates sit on the edges of the month, such as 20050501, 20050502 and 20050601. A balance is
  // summed per branch, class and student: 1000 to collect with 800 paid leaves 200, a student who
  // owes; below zero is overpaid and zero is settled.
  const std::vector<Fact> facts = {
      {"open classes of branch 01", "SELECT COUNT(*) FROM TQM02 WHERE BRANCH='01' AND STATUS_CODE='1'", 12},
      {"closed classes", "SELECT COUNT(*) FROM TQM02 WHERE BRANCH='01' AND STATUS_CODE<>'1'", 1},
      {"class kinds of open classes",
       "SELECT COUNT(DISTINCT CLASS_KIND) FROM TQM02 WHERE BRANCH='01' AND STATUS_CODE='1'", 3},
      {"described class kinds", "SELECT COUNT(*) FROM TQC02 WHERE CLASS_KIND_DESC = '安親班'", 1},
      {"open classes sharing their first three characters",
       "SELECT COUNT(*) FROM (SELECT SUBSTR(CLASS_KEY,1,3) P FROM TQM02 WHERE BRANCH='01' AND STATUS_CODE='1' "
       "GROUP BY SUBSTR(CLASS_KEY,1,3) HAVING COUNT(*) > 1) S",
       2},
      {"students of branch 01", "SELECT COUNT(*) FROM TQT02 WHERE BRANCH='01'", 200},
      {"fee kinds of branch 01", "SELECT COUNT(*) FROM TQC05 WHERE BRANCH='01'", 15},
      {"fee kinds marked for new prices", "SELECT COUNT(*) FROM TQC05 WHERE BRANCH='01' AND REMK LIKE '*%'", 1},
      {"open classes of branch 02", "SELECT COUNT(*) FROM TQM02 WHERE BRANCH='02' AND STATUS_CODE='1'", 1},
      {"one-off template items", "SELECT COUNT(*) FROM TQT01 WHERE FEE_WAY='1'", 1},
      {"monthly template items", "SELECT COUNT(*) FROM TQT01 WHERE FEE_WAY='2'", 1},
      {"periodic items charged in 200505",
       "SELECT COUNT(*) FROM TQT01 WHERE FEE_WAY='3' AND FEE_YYMM LIKE '%200505%'", 1},
      {"periodic items not charged in 200505",
       "SELECT COUNT(*) FROM TQT01 WHERE FEE_WAY='3' AND FEE_YYMM NOT LIKE '%200505%'", 1},
      {"students in class before 200505",
       "SELECT COUNT(*) FROM TQT02 WHERE STATUS_CODE='0' AND ST_DATE < '20050501'", 1},
      {"students starting 20050601", "SELECT COUNT(*) FROM TQT02 WHERE STATUS_CODE='0' AND ST_DATE='20050601'", 1},
      {"left 20050501", "SELECT COUNT(*) FROM TQT02 WHERE STATUS_CODE<>'0' AND UPDATE_DATE='20050501'", 1},
      {"left 20050502", "SELECT COUNT(*) FROM TQT02 WHERE STATUS_CODE<>'0' AND UPDATE_DATE='20050502'", 1},
      {"left 20050601", "SELECT COUNT(*) FROM TQT02 WHERE STATUS_CODE<>'0' AND UPDATE_DATE='20050601'", 1},
      {"left 20050401", "SELECT COUNT(*) FROM TQT02 WHERE STATUS_CODE<>'0' AND UPDATE_DATE='20050401'", 1},
      {"automatic lines of 200504", "SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200504' AND ENTRY_ID='ZZZZZZ'", 1},
      {"lines of 200504 saved by hand", "SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200504' AND ENTRY_ID<>'ZZZZZZ'", 1},
      {"monthly lines with a second remark",
       "SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200504' AND FEE_WAY='2' AND REMK2<>''", 1},
      {"discounted lines", "SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200504' AND DISC_AMT > 0", 1},
      {"students who owe for 200504",
       "SELECT COUNT(*) FROM (SELECT STUD_NO FROM TQM05 WHERE FEE_YM='200504' GROUP BY BRANCH,CLASS_NO,STUD_NO "
       "HAVING SUM(COLL_AMT-PAY_AMT) > 0) S",
       1},
      {"students who overpaid 200504",
       "SELECT COUNT(*) FROM (SELECT STUD_NO FROM TQM05 WHERE FEE_YM='200504' GROUP BY BRANCH,CLASS_NO,STUD_NO "
       "HAVING SUM(COLL_AMT-PAY_AMT) < 0) S",
       1},
      {"students settled for 200504",
       "SELECT COUNT(*) FROM (SELECT STUD_NO FROM TQM05 WHERE FEE_YM='200504' GROUP BY BRANCH,CLASS_NO,STUD_NO "
       "HAVING SUM(COLL_AMT-PAY_AMT) = 0) S",
       1},
      {"students in class without rows of 200504",
       "SELECT COUNT(*) FROM TQT02 B WHERE STATUS_CODE='0' AND ST_DATE <= '20050531' AND NOT EXISTS (SELECT 1 FROM "
       "TQM05 M WHERE M.BRANCH=B.BRANCH AND M.CLASS_NO=B.CLASS_NO AND M.STUD_NO=B.STUD_NO AND M.FEE_YM='200504')",
       1},
      {"summary rows of 200505 saved by hand", "SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200505' AND ENTRY_ID<>'ZZZZZZ'",
       2},
      {"unapplied prepayments", "SELECT COUNT(*) FROM TQM06 WHERE PROC_YN='N'", 1},
      {"applied prepayments", "SELECT COUNT(*) FROM TQM06 WHERE PROC_YN='Y' AND CLASS_NO IS NOT NULL", 1},
      {"the right of DEMO", kRightQuery, 1},
      {"rows of ZTM00", "SELECT COUNT(*) FROM ZTM00", 1},
      {"rows of FNC01", "SELECT COUNT(*) FROM FNC01", 1},
  };
  // EXPECT rather than ASSERT, so one run reports each fact that falls short.
  for (const Fact& fact : facts) EXPECT_GE(Count(*db, fact.query), fact.atLeast) << fact.what;

  // Turns the same query to the other user. The 6 is the length of 'DEMO' with its quotes, so the
  // count must change if the user name in the query does.
  std::string noRight = kRightQuery;
  noRight.replace(noRight.find("'DEMO'"), 6, "'NORIGHT'");
  // A count of 0 alone would also come from a user who doesn't exist; the next check shows that
  // NORIGHT is there and lacks just the right.
  EXPECT_EQ(Count(*db, noRight), 0);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM PMC01 WHERE USER_ID='NORIGHT'"), 1);
}

TEST_P(DemoDbTest, RefusesAnExistingDatabaseUnlessToldToReplaceIt) {
  ASSERT_EQ(Make({"--seed", "1"}).exitCode, 0);
  const auto first = test::DumpTables(*Open());
  const long students = Count(*Open(), "SELECT COUNT(*) FROM TQT02");

  // A different seed, so that rows written despite the refusal would show up in the dump compared
  // below.
  const ToolRun again = Make({"--seed", "2"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("--replace"), std::string::npos) << again.err;
  EXPECT_EQ(test::DumpTables(*Open()), first);

  // Made anew, not added to: the same number of students, other rows.
  ASSERT_EQ(Make({"--seed", "2", "--replace"}).exitCode, 0);
  EXPECT_NE(test::DumpTables(*Open()), first);
  EXPECT_EQ(Count(*Open(), "SELECT COUNT(*) FROM TQT02"), students);
}

// The program folder is not created beforehand, so the tool has to make it before it can write
// connect.TXT.
TEST_P(DemoDbTest, WritesTheConnectFileOfTheSameDatabase) {
  const std::filesystem::path program = folder_.Path() / "程式";
  ASSERT_EQ(Make({"--write-connect", program.string()}).exitCode, 0);

  // One line in Big5: the connection string, with an absolute SQLite path.
  const std::string bytes = test::ReadFileBytes(program / "connect.TXT");
  EXPECT_EQ(bytes, Utf8ToBig5(ConnectionString()) + "\n");
  // The file's bytes are Big5 while the connection is opened with UTF-8 text, so the line is cut
  // at its newline and converted back first.
  const std::string line = Big5ToUtf8(bytes.substr(0, bytes.find('\n')));

  // Opened from another folder, the line reaches the same rows.
  test::TempFolder elsewhere;
  // A relative path would be looked up in this empty folder and miss the demo rows.
  auto viaFile = OpenDirectConnection(line, elsewhere.AppFolder());
  EXPECT_EQ(test::DumpTables(*viaFile), test::DumpTables(*Open()));
}

TEST(DemoDbConnectFileTest, ADatabaseInTheProgramFolderIsNamedRelativeToIt) {
  test::TempFolder folder;
  const std::filesystem::path program = folder.Path() / "程式";
  std::filesystem::create_directories(program);
  ASSERT_EQ(RunDemoDb(folder, {(program / "demo.db").string(), "--write-connect", program.string()}).exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(program / "connect.TXT"), "Driver=SQLite3;Database=demo.db\n");

  // A copied folder works on its own copy of the database.
  const std::filesystem::path copy = folder.Path() / "copy";
  std::filesystem::copy(program, copy, std::filesystem::copy_options::recursive);
  const std::string line = test::ReadFileBytes(copy / "connect.TXT");
  // The line is the same in both folders; the folder passed with it decides which demo.db is
  // opened.
  auto inCopy = OpenDirectConnection(line.substr(0, line.find('\n')), copy.string() + "/");
  // Emptying the table through the copy shows which file the line reached: had it led back to the
  // first folder, the original's count below would be 0 as well.
  inCopy->Execute("DELETE FROM TQT08");
  auto original = OpenDirectConnection("Driver=SQLite3;Database=demo.db", program.string() + "/");
  EXPECT_GT(Count(*original, "SELECT COUNT(*) FROM TQT08"), 0);
  EXPECT_EQ(Count(*inCopy, "SELECT COUNT(*) FROM TQT08"), 0);
  // The tool's own new file is in WAL, which the program leaves as it is.
  EXPECT_EQ(Scalar(*original, "PRAGMA journal_mode"), "wal");
}

INSTANTIATE_TEST_SUITE_P(Databases, DemoDbTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

TEST(DemoDbSeedTest, TheSameSizeAndSeedGiveTheSameRows) {
  test::TempFolder folder;
  // Checks with EXPECT because ASSERT returns without a value, which a lambda that returns the
  // dump can't do.
  auto make = [&](const std::string& name, const std::string& seed) {
    const std::string file = (folder.Path() / name).string();
    EXPECT_EQ(RunDemoDb(folder, {"--branches", "3", "--classes", "7", "--students-per-class", "25", "--seed", seed,
                                 file})
                  .exitCode,
              0);
    return test::DumpTables(*OpenDirectConnection("Driver=SQLite3;Database=" + file, folder.AppFolder()));
  };
  const auto a = make("a.db", "42");
  const auto b = make("b.db", "42");
  const auto c = make("c.db", "43");
  EXPECT_EQ(a, b);
  // Without this, a tool that ignored its seed would pass the check above.
  EXPECT_NE(a, c);

  auto db = OpenDirectConnection("Driver=SQLite3;Database=" + (folder.Path() / "a.db").string(), folder.AppFolder());
  EXPECT_EQ(Count(*db, "SELECT COUNT(DISTINCT BRANCH) FROM TQM02"), 3);
  // --classes counts the open classes of each branch: 3 branches of 7 make 21. Closed ones come on
  // top, hence the filter.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM TQM02 WHERE STATUS_CODE='1'"), 3 * 7);
  // Every open class holds its students; in each branch one student of the
  // first class is also in the other class that shares its first three characters.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM TQT02 B WHERE EXISTS (SELECT 1 FROM TQM02 C WHERE C.BRANCH=B.BRANCH AND "
                       "C.CLASS_KEY=B.CLASS_NO AND C.STATUS_CODE='1')"),
            3 * 7 * 25 + 3);
}

TEST(DemoDbCommandLineTest, AnswersHelpAndVersion) {
  test::TempFolder folder;
  const ToolRun help = RunDemoDb(folder, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind("usage: tq-demo-db ", 0), 0u) << help.out;
  const ToolRun version = RunDemoDb(folder, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("tq-demo-db ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

// Exit code 2 answers a command line the tool can't accept, 1 a well-formed request it refuses to
// carry out.
TEST(DemoDbCommandLineTest, RefusesWhatItCannotDo) {
  test::TempFolder folder;
  EXPECT_EQ(RunDemoDb(folder, {"--students-per-class", "0", (folder.Path() / "x.db").string()}).exitCode, 2);
  EXPECT_EQ(RunDemoDb(folder, {"--bogus"}).exitCode, 2);
  // connect.TXT is read only up to its first comma.
  const ToolRun comma = RunDemoDb(folder, {"--write-connect", folder.Path().string(),
                                           (folder.Path() / "a,b.db").string()});
  EXPECT_EQ(comma.exitCode, 1);
  // The refusal must come before the database is made, so no file is left behind.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a,b.db"));
}

}  // namespace
}  // namespace tq
