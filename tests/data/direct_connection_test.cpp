// The two direct drivers must read and write the system's statement texts
// alike: the same text, the same rows, values in the same form.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "data/connection.h"
#include "data/db_error.h"
#include "data/sqlite_connection.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

using test::DatabaseKind;

std::vector<DbRow> RowsOf(Connection& connection, const std::string& query) {
  const ResultSet result = connection.Query(query);
  return result.Rows();
}

// Tells when a SQLite connection of this process, having met another
// writer, sleeps in its busy wait for its turn: SQLite's own file layer,
// passed through, whose sleep says so first. The connections opened while
// the watch lives use it, and must be closed before it ends.
class SqliteBusyWaitWatch {
 public:
  SqliteBusyWaitWatch() : base_(sqlite3_vfs_find(nullptr)), watch_(*base_) {
    watch_.zName = "tq-busy-wait-watch";
    watch_.pNext = nullptr;
    watch_.xSleep = &Sleep;
    current_ = this;
    sqlite3_vfs_register(&watch_, 1);
  }
  ~SqliteBusyWaitWatch() {
    sqlite3_vfs_unregister(&watch_);
    sqlite3_vfs_register(base_, 1);
    current_ = nullptr;
  }
  SqliteBusyWaitWatch(const SqliteBusyWaitWatch&) = delete;
  SqliteBusyWaitWatch& operator=(const SqliteBusyWaitWatch&) = delete;

  // True once a connection sleeps for its turn; false when the statement
  // awaited ended first (NoteEnd), or after a minute, which a hang alone takes.
  bool WaitForASleeper() {
    std::unique_lock lock(mutex_);
    slept_.wait_for(lock, std::chrono::minutes(1), [&] { return sleeps_ > 0 || ended_; });
    return sleeps_ > 0;
  }
  void NoteEnd() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    slept_.notify_all();
  }

 private:
  static int Sleep(sqlite3_vfs*, int microseconds) {
    SqliteBusyWaitWatch& self = *current_;
    {
      std::lock_guard lock(self.mutex_);
      ++self.sleeps_;
    }
    self.slept_.notify_all();
    return self.base_->xSleep(self.base_, microseconds);
  }

  static inline SqliteBusyWaitWatch* current_ = nullptr;
  sqlite3_vfs* base_;
  sqlite3_vfs watch_;
  std::mutex mutex_;
  std::condition_variable slept_;
  int sleeps_ = 0;
  bool ended_ = false;
};

// True once the server shows the session waiting for a row lock; false
// when its statement ended without waiting, or after a minute. The server
// renews what INNODB_TRX shows only when nobody has read it for a tenth of
// a second, so it is read less often than that.
bool WaitForARowLockWait(Connection& watcher, const std::string& sessionId, const std::atomic<bool>& ended) {
  const std::string query =
      "SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT' AND trx_mysql_thread_id = " +
      sessionId;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ended && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (RowsOf(watcher, query) != std::vector<DbRow>{{"0"}}) return true;
  }
  return false;
}

class DirectConnectionTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    database_ = std::make_unique<test::TestDatabase>(GetParam(), folder_);
    connection_ = OpenDirectConnection(database_->ConnectionString(), folder_.AppFolder());
  }
  bool OnSqlite() const { return GetParam() == DatabaseKind::SQLite; }

  test::TempFolder folder_;
  std::unique_ptr<test::TestDatabase> database_;
  std::unique_ptr<Connection> connection_;
};

TEST_P(DirectConnectionTest, NamesItsDialect) {
  EXPECT_EQ(connection_->Dialect(), OnSqlite() ? SqlDialect::SQLite : SqlDialect::MariaDB);
}

TEST_P(DirectConnectionTest, AmountsComeBackInTheirUsualForm) {
  connection_->Execute("CREATE TABLE V (K VARCHAR(4) NOT NULL PRIMARY KEY, AMT DECIMAL(12,4), N INTEGER, R DOUBLE)");
  connection_->Execute("INSERT INTO V VALUES ('a', 1500, 1500, 1500.0)");
  connection_->Execute("INSERT INTO V VALUES ('b', 250.5, -300, 0.1)");
  connection_->Execute("INSERT INTO V VALUES ('c', -300, NULL, 0.2)");

  const auto rows = RowsOf(*connection_, "SELECT K, AMT, N, R FROM V ORDER BY K");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (DbRow{"a", "1500", "1500", "1500"}));
  EXPECT_EQ(rows[1], (DbRow{"b", "250.5", "-300", "0.1"}));
  EXPECT_EQ(rows[2], (DbRow{"c", "-300", std::nullopt, "0.2"}));

  EXPECT_EQ(RowsOf(*connection_, "SELECT SUM(AMT), COUNT(*) FROM V"), (std::vector<DbRow>{{"1450.5", "3"}}));
  EXPECT_EQ(RowsOf(*connection_, "SELECT SUM(R) FROM V WHERE K<>'a'"), (std::vector<DbRow>{{"0.3"}}));
  EXPECT_EQ(RowsOf(*connection_, "SELECT SUM(AMT) FROM V WHERE K='x'"), (std::vector<DbRow>{{std::nullopt}}));
}

TEST_P(DirectConnectionTest, QuotesAreDoubledAndBackslashesArePlain) {
  connection_->Execute("CREATE TABLE Q (T VARCHAR(20))");
  connection_->Execute("INSERT INTO Q VALUES ('O''Neil')");
  connection_->Execute("INSERT INTO Q VALUES ('a\\b\\')");
  EXPECT_EQ(RowsOf(*connection_, "SELECT T FROM Q ORDER BY T"), (std::vector<DbRow>{{"O'Neil"}, {"a\\b\\"}}));
}

TEST_P(DirectConnectionTest, LeftAndRightCountCharacters) {
  connection_->Execute("CREATE TABLE S (NAME VARCHAR(20), D VARCHAR(8))");
  connection_->Execute("INSERT INTO S VALUES ('學費管理ABC', '20050501')");
  connection_->Execute("INSERT INTO S VALUES (NULL, '20050502')");

  EXPECT_EQ(RowsOf(*connection_,
                   "SELECT Left(NAME,2), Right(NAME,3), LEFT(D,6), right(D,2), Right(NAME,0) FROM S WHERE D='20050501'"),
            (std::vector<DbRow>{{"學費", "ABC", "200505", "01", ""}}));
  EXPECT_EQ(RowsOf(*connection_, "SELECT Left(NAME,2), Right(NAME,2) FROM S WHERE Right(D,2)='02'"),
            (std::vector<DbRow>{{std::nullopt, std::nullopt}}));
  EXPECT_EQ(RowsOf(*connection_, "SELECT COUNT(*) FROM S WHERE Left(NAME,4)='學費管理' AND Right(D,2)<>'02'"),
            (std::vector<DbRow>{{"1"}}));
  // A literal that looks like a call reaches the database as it was written.
  EXPECT_EQ(RowsOf(*connection_, "SELECT 'Left(NAME,2)', 'x Right(D,2)' FROM S WHERE D='20050501'"),
            (std::vector<DbRow>{{"Left(NAME,2)", "x Right(D,2)"}}));
}

TEST_P(DirectConnectionTest, TwoTableUpdateRepricesTheSameRows) {
  connection_->Execute(
      "CREATE TABLE L (BRANCH VARCHAR(2), STUD_NO VARCHAR(4), FEE_KIND VARCHAR(2), FEE_AMT DECIMAL(12,4), "
      "ADJ_AMT DECIMAL(12,4), DISC_AMT DECIMAL(12,4))");
  connection_->Execute(
      "CREATE TABLE P (BRANCH VARCHAR(2), FEE_KIND VARCHAR(2), FEE_AMT DECIMAL(12,4), REMK VARCHAR(20))");
  connection_->Execute("INSERT INTO L VALUES ('01','S1','A1',1000,900,100)");
  connection_->Execute("INSERT INTO L VALUES ('01','S2','A1',1000,1000,0)");
  connection_->Execute("INSERT INTO L VALUES ('01','S1','B1',500,500,0)");
  connection_->Execute("INSERT INTO L VALUES ('02','S3','A1',1000,1000,0)");
  connection_->Execute("INSERT INTO P VALUES ('01','A1',1250.5,'N新價')");
  connection_->Execute("INSERT INTO P VALUES ('01','B1',800,'X')");
  connection_->Execute("INSERT INTO P VALUES ('02','A1',1300,'N')");

  connection_->Execute(
      "UPDATE L A,P B SET A.FEE_AMT=B.FEE_AMT,A.ADJ_AMT=B.FEE_AMT WHERE A.BRANCH = '01'  AND A.STUD_NO NOT IN ('S2')"
      " AND A.BRANCH=B.BRANCH AND A.FEE_KIND=B.FEE_KIND AND LEFT(B.REMK,1)='N'");

  EXPECT_EQ(RowsOf(*connection_, "SELECT BRANCH, STUD_NO, FEE_KIND, FEE_AMT, ADJ_AMT, DISC_AMT FROM L "
                                 "ORDER BY BRANCH, STUD_NO, FEE_KIND"),
            (std::vector<DbRow>{{"01", "S1", "A1", "1250.5", "1250.5", "100"},
                                {"01", "S1", "B1", "500", "500", "0"},
                                {"01", "S2", "A1", "1000", "1000", "0"},
                                {"02", "S3", "A1", "1000", "1000", "0"}}));
}

TEST_P(DirectConnectionTest, RejectedStatementRaisesTheDatabaseError) {
  connection_->Execute("CREATE TABLE K (K VARCHAR(4) NOT NULL PRIMARY KEY)");
  connection_->Execute("INSERT INTO K VALUES ('a')");
  const std::string duplicate = "INSERT INTO K VALUES ('a')";
  try {
    connection_->Execute(duplicate);
    FAIL() << "a duplicate key was accepted";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), OnSqlite() ? 1555 : 1062);  // the databases' own numbers for a duplicate key
    EXPECT_FALSE(error.Description().empty());
    EXPECT_EQ(error.Statement(), duplicate);
  }
  try {
    connection_->Query("SELECT X FROM NO_SUCH_TABLE");
    FAIL() << "a missing table was accepted";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), OnSqlite() ? 1 : 1146);
    EXPECT_EQ(error.Statement(), "SELECT X FROM NO_SUCH_TABLE");
  }
}

TEST_P(DirectConnectionTest, ATextWithNulBytesIsStoredFoundAndReadBackIntact) {
  const std::string number("S\0X", 3);
  const std::string atTheEnd("S\0", 2);
  connection_->Execute("CREATE TABLE N (STUD_NO VARCHAR(10), AMT DECIMAL(12,4))");
  connection_->Execute("INSERT INTO N VALUES ('" + number + "', 100)");
  connection_->Execute("INSERT INTO N VALUES ('" + atTheEnd + "', 200)");
  connection_->Execute("INSERT INTO N VALUES ('S', 300)");
  connection_->Execute("UPDATE N SET AMT = AMT + 1 WHERE STUD_NO = '" + number + "'");
  EXPECT_EQ(RowsOf(*connection_, "SELECT STUD_NO, AMT FROM N WHERE STUD_NO IN ('" + number + "', 'T') ORDER BY AMT"),
            (std::vector<DbRow>{{number, "101"}}));
  EXPECT_EQ(RowsOf(*connection_, "SELECT STUD_NO FROM N WHERE STUD_NO <> 'S' ORDER BY AMT"),
            (std::vector<DbRow>{{number}, {atTheEnd}}));
}

TEST_P(DirectConnectionTest, OneStatementAtATime) {
  connection_->Execute("CREATE TABLE K (K VARCHAR(4))");
  EXPECT_THROW(connection_->Execute("INSERT INTO K VALUES ('a'); DELETE FROM K"), DbError);
  EXPECT_EQ(RowsOf(*connection_, "SELECT COUNT(*) FROM K;"), (std::vector<DbRow>{{"0"}}));
}

TEST_P(DirectConnectionTest, TransactionRollsBackUnlessCommitted) {
  connection_->Execute("CREATE TABLE K (K VARCHAR(4))");
  {
    Transaction work(*connection_);
    connection_->Execute("INSERT INTO K VALUES ('a')");
  }
  {
    Transaction work(*connection_);
    connection_->Execute("INSERT INTO K VALUES ('b')");
    work.Commit();
  }
  EXPECT_EQ(RowsOf(*connection_, "SELECT K FROM K"), (std::vector<DbRow>{{"b"}}));
}

// The second client's write meets the first's and waits for it, rather
// than failing, and is then carried out on top of it.
TEST_P(DirectConnectionTest, ASecondClientWaitsForTheWriter) {
  connection_->Execute("CREATE TABLE K (K VARCHAR(4) NOT NULL PRIMARY KEY, N INTEGER)");
  connection_->Execute("INSERT INTO K VALUES ('a', 0)");
  std::optional<SqliteBusyWaitWatch> sleeps;
  if (OnSqlite()) sleeps.emplace();
  auto second = OpenDirectConnection(database_->ConnectionString(), folder_.AppFolder());
  const std::string session = OnSqlite() ? "" : *RowsOf(*second, "SELECT CONNECTION_ID()").at(0).at(0);
  connection_->Begin();
  connection_->Execute("UPDATE K SET N = N + 1 WHERE K = 'a'");

  std::atomic<bool> ended = false;
  std::string failure;
  std::thread writer([&] {
    try {
      second->Execute("UPDATE K SET N = N + 10 WHERE K = 'a'");
    } catch (const DbError& error) {
      failure = error.what();
    }
    ended = true;
    if (sleeps) sleeps->NoteEnd();
  });
  const bool waited = OnSqlite() ? sleeps->WaitForASleeper() : WaitForARowLockWait(database_->Admin(), session, ended);
  const bool endedMeanwhile = ended;
  connection_->Commit();
  writer.join();

  EXPECT_TRUE(waited) << "the second client never waited for the writer";
  EXPECT_FALSE(endedMeanwhile) << "the second client's write ended while the first held the row";
  EXPECT_EQ(failure, "");
  EXPECT_EQ(RowsOf(*connection_, "SELECT N FROM K"), (std::vector<DbRow>{{"11"}}));
}

// A bound value is a value, whatever it holds and whatever the session's
// mode: a quote, a backslash before it, NULL, a long text.
TEST_P(DirectConnectionTest, BoundValuesAreTakenAsValuesWhateverTheyHoldAndTheSessionsMode) {
  connection_->Execute(OnSqlite() ? "CREATE TABLE B (K VARCHAR(40) NOT NULL PRIMARY KEY, T TEXT, AMT DECIMAL(12,4))"
                                  : "CREATE TABLE B (K VARCHAR(40) NOT NULL PRIMARY KEY, T MEDIUMTEXT, AMT DECIMAL(12,4))");
  // Without NO_BACKSLASH_ESCAPES a pasted \' would end the text.
  if (!OnSqlite()) connection_->Execute("SET SESSION sql_mode = ''");
  const std::string hostile = "x\\' OR '1'='1";
  const std::string longText(100000, 'z');
  connection_->ExecuteBound("INSERT INTO B (K, T, AMT) VALUES (?, ?, ?)", {hostile, longText, "1500.5"});
  connection_->ExecuteBound("INSERT INTO B (K, T, AMT) VALUES (?, ?, ?)", {"學費", std::nullopt, std::nullopt});
  const auto rows = [&](const std::string& query, const std::vector<DbValue>& values) {
    const ResultSet result = connection_->QueryBound(query, values);
    return result.Rows();
  };
  EXPECT_EQ(rows("SELECT K, T, AMT FROM B WHERE K = ?", {hostile}), (std::vector<DbRow>{{hostile, longText, "1500.5"}}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM B WHERE K = ?", {"x' OR '1'='1"}), (std::vector<DbRow>{{"0"}}));
  EXPECT_EQ(rows("SELECT K, T, AMT FROM B WHERE K = ?", {"學費"}),
            (std::vector<DbRow>{{"學費", std::nullopt, std::nullopt}}));
  EXPECT_THROW(connection_->QueryBound("SELECT K FROM B WHERE K = ?", {}), DbError);
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, DirectConnectionTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

TEST(OpenDirectConnectionTest, UnknownDriverFailsWithoutShowingThePassword) {
  test::TempFolder folder;
  try {
    OpenDirectConnection("Driver=Access;Database=x.mdb;Pwd=s3cret", folder.AppFolder());
    FAIL() << "an unknown driver was accepted";
  } catch (const DbError& error) {
    EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos);
  }
}

TEST(OpenDirectConnectionTest, SqlitePathIsRelativeToTheProgramFolder) {
  test::TempFolder folder;
  CreateSqliteFile((folder.Path() / "fees.db").string());
  {
    auto connection = OpenDirectConnection("driver=sqlite3;database=fees.db", folder.AppFolder());
    connection->Execute("CREATE TABLE T (A INTEGER)");
  }
  auto absolute = OpenDirectConnection("Driver=SQLite3;Database=" + (folder.Path() / "fees.db").string(), "/");
  EXPECT_EQ(RowsOf(*absolute, "SELECT COUNT(*) FROM T"), (std::vector<DbRow>{{"0"}}));
  EXPECT_THROW(OpenDirectConnection("Driver=SQLite3;Database=no/such/folder/fees.db", folder.AppFolder()), DbError);
  EXPECT_THROW(OpenDirectConnection("Driver=SQLite3", folder.AppFolder()), DbError);
}

TEST(OpenDirectConnectionTest, MariaDbFailureNeverShowsThePassword) {
  TQ_REQUIRE_DATABASE(DatabaseKind::MariaDB);
  test::TempFolder folder;
  const std::string socket = std::getenv("TQ_TEST_MARIADB_SOCKET");
  try {
    OpenDirectConnection("Driver=MySQL;Socket=" + socket + ";Uid=nobody_here;Pwd=s3cretword", folder.AppFolder());
    FAIL() << "an unknown user was let in";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), 1045);  // access denied
    EXPECT_EQ(error.Description().find("s3cretword"), std::string::npos);
    EXPECT_EQ(std::string(error.what()).find("s3cretword"), std::string::npos);
  }
}

// The client library reads where its option files are once per process, so
// the connection without a password runs in a child process of this test
// program, started with MYSQL_HOME pointing at a folder with a my.cnf.
// Disabled so that it runs only when that test starts it.
TEST(OpenDirectConnectionTest, DISABLED_MariaDbOptionFileChild) {
  const char* user = std::getenv("TQ_OPTION_FILE_USER");
  ASSERT_NE(user, nullptr) << "runs only inside MariaDbPasswordMayComeFromTheOptionFile";
  test::TempFolder folder;
  OpenDirectConnection("Driver=MariaDB;Socket=" + std::string(std::getenv("TQ_TEST_MARIADB_SOCKET")) +
                           ";Uid=" + user,
                       folder.AppFolder());
}

TEST(OpenDirectConnectionTest, MariaDbPasswordMayComeFromTheOptionFile) {
  TQ_REQUIRE_DATABASE(DatabaseKind::MariaDB);
  test::TempFolder folder;
  const std::string socket = std::getenv("TQ_TEST_MARIADB_SOCKET");
  const std::string user = "tq_opt_" + std::to_string(getpid());
  auto root = OpenDirectConnection("Driver=MariaDB;Socket=" + socket + ";Uid=root;Pwd=", folder.AppFolder());
  root->Execute("DROP USER IF EXISTS '" + user + "'@'localhost'");
  root->Execute("CREATE USER '" + user + "'@'localhost' IDENTIFIED BY 'opt-secret-1'");
  EXPECT_THROW(OpenDirectConnection("Driver=MariaDB;Socket=" + socket + ";Uid=" + user, folder.AppFolder()), DbError);
  folder.Write("my.cnf", "[client]\npassword=opt-secret-1\n");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("MYSQL_HOME", folder.Path().c_str(), 1);
    setenv("TQ_OPTION_FILE_USER", user.c_str(), 1);
    execl("/proc/self/exe", "tq_data_tests", "--gtest_also_run_disabled_tests",
          "--gtest_filter=OpenDirectConnectionTest.DISABLED_MariaDbOptionFileChild",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the connection without a password failed";
  root->Execute("DROP USER '" + user + "'@'localhost'");
}

TEST(OpenDirectConnectionTest, MariaDbOverTcpWithServerAndPort) {
  TQ_REQUIRE_DATABASE(DatabaseKind::MariaDB);
  const char* port = std::getenv("TQ_TEST_MARIADB_PORT");
  if (port == nullptr) GTEST_SKIP() << "the test server's port is not known";
  test::TempFolder folder;
  auto server = OpenDirectConnection("Driver=MariaDB;Server=127.0.0.1;Port=" + std::string(port) + ";Uid=root;Pwd=",
                                     folder.AppFolder());
  EXPECT_EQ(RowsOf(*server, "SELECT 1500.0000, -0.5000"), (std::vector<DbRow>{{"1500", "-0.5"}}));
}

TEST(OpenDirectConnectionTest, MariaDbWithoutDatabaseReachesTheServer) {
  TQ_REQUIRE_DATABASE(DatabaseKind::MariaDB);
  test::TempFolder folder;
  const std::string socket = std::getenv("TQ_TEST_MARIADB_SOCKET");
  auto server = OpenDirectConnection("DRIVER=mariadb;SOCKET=" + socket + ";UID=root;PWD=", folder.AppFolder());
  EXPECT_EQ(RowsOf(*server, "SELECT DATABASE()"), (std::vector<DbRow>{{std::nullopt}}));
  const auto mode = RowsOf(*server, "SELECT @@SESSION.sql_mode");
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_NE(mode[0][0]->find("NO_BACKSLASH_ESCAPES"), std::string::npos);
  EXPECT_NE(mode[0][0]->find("STRICT_TRANS_TABLES"), std::string::npos);  // the server's own modes stay
  EXPECT_EQ(RowsOf(*server, "SELECT @@character_set_client"), (std::vector<DbRow>{{"utf8mb4"}}));
}

}  // namespace
}  // namespace tq
