// tq47150-batch --check as an administrator runs it before month-end: on
// the demo database it says every line holds, before the first run and
// after it; on a broken site it names what is broken and what to do; it
// exits 0 only for a good site and writes nothing, on both databases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "data/connection.h"
#include "data/connection_string.h"
#include "data/run_lock.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"
#include "tool_run.h"
#include "support/test_account.h"
#include "feerun/run_record.h"
#include "feerun/run_kept_rows.h"
#include "feerun/run_prepayments.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line of standard output that starts so, or "" when none does.
std::string LineStarting(const std::string& out, const std::string& start) {
  for (const std::string& line : Lines(out)) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return "";
}

class BatchCheckTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    database_ = std::make_unique<TestDatabase>(GetParam(), folder_);
    // The demo database of tq-demo-db, with the connect.TXT it writes.
    std::vector<std::string> args = {"--write-connect", AppFolder()};
    if (GetParam() == DatabaseKind::SQLite) {
      args.insert(args.begin(), (folder_.Path() / "demo.db").string());
    } else {
      args.insert(args.begin(), {"--connect", database_->ConnectionString()});
    }
    const ToolRun made = RunTool(TQ_DEMO_DB_EXE, folder_, args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    demo_ = GetParam() == DatabaseKind::SQLite
                ? OpenDirectConnection("Driver=SQLite3;Database=" + (folder_.Path() / "demo.db").string(), "/")
                : OpenDirectConnection(database_->ConnectionString(), "/");
  }
  std::string AppFolder() const { return (folder_.Path() / "app").string() + "/"; }
  ToolRun Check(const std::string& appFolder, const std::string& user = "DEMO") {
    return RunTool(TQ_BATCH_EXE, folder_, {"--check", "--app-folder", appFolder, user, "X", "01", "Y"});
  }
  std::string DatabaseKindName() const { return GetParam() == DatabaseKind::SQLite ? "SQLite " : "MariaDB "; }

  TempFolder folder_;
  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<Connection> demo_;
};

TEST_P(BatchCheckTest, TheDemoSiteHoldsBeforeAndAfterItsFirstRunAndTheCheckWritesNothing) {
  const std::vector<std::string> before = DumpTables(*demo_);
  const ToolRun first = Check(AppFolder());
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(DumpTables(*demo_), before);
  EXPECT_THAT(first.out, Not(HasSubstr("[錯誤]")));
  EXPECT_EQ(LineStarting(first.out, "[正常] 連線設定檔："),
            "[正常] 連線設定檔：" + AppFolder() + "connect.TXT（程式資料夾由 --app-folder 指定）");
  EXPECT_THAT(LineStarting(first.out, "[正常] 資料庫："), HasSubstr(DatabaseKindName()));
  EXPECT_EQ(LineStarting(first.out, "[正常] 連線測試："), "[正常] 連線測試：資料表 ZTM00 有 1 筆資料");
  EXPECT_EQ(LineStarting(first.out, "[正常] 使用者"), "[正常] 使用者 DEMO 可使用本程式（TQ47150）：2 個群組授權");
  EXPECT_EQ(LineStarting(first.out, "[正常] 資料表 TQT08"), "[正常] 資料表 TQT08：可讀取、新增、修改、刪除");
  EXPECT_EQ(LineStarting(first.out, "[正常] 資料表 TQM05"), "[正常] 資料表 TQM05：可讀取、新增、刪除");
  EXPECT_EQ(LineStarting(first.out, "[正常] 資料表 TQM06"), "[正常] 資料表 TQM06：可讀取、修改");
  EXPECT_EQ(LineStarting(first.out, "[正常] 資料表 PMT01"), "[正常] 資料表 PMT01：可讀取");
  // The run-lock table is not there yet, and is not left made once the
  // check has found out whether it could be.
  for (const std::string table : {"TQ_RUN_LOCK", "TQ_RUN_RECORD", "TQ_RUN_PREPAYMENT", "TQ_RUN_KEPT_ROW"}) {
    EXPECT_THAT(LineStarting(first.out, "[正常] 本程式的資料表 " + table + "："), HasSubstr("尚未建立"));
    EXPECT_EQ(demo_->Query(ProgramTableQuery(table, demo_->Dialect())).Value(0), "0");
  }
  EXPECT_EQ(Lines(first.out).back(), "tq47150-batch: 檢查完成：各項正常");

  const ToolRun run = RunTool(TQ_BATCH_EXE, folder_,
                              {"--app-folder", AppFolder(), "--no-pause", "--month", "9405", "--all", "DEMO", "X", "01", "Y"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<std::string> afterRun = DumpTables(*demo_);
  const ToolRun second = Check(AppFolder());
  EXPECT_EQ(second.exitCode, 0) << second.out;
  EXPECT_EQ(DumpTables(*demo_), afterRun);
  EXPECT_EQ(LineStarting(second.out, "[正常] 本程式的資料表 TQ_RUN_LOCK"),
            "[正常] 本程式的資料表 TQ_RUN_LOCK（已建立）：可讀取、新增、修改");
  EXPECT_EQ(LineStarting(second.out, "[正常] 本程式的資料表 TQ_RUN_RECORD"),
            "[正常] 本程式的資料表 TQ_RUN_RECORD（已建立）：可讀取、新增");
  EXPECT_EQ(LineStarting(second.out, "[正常] 本程式的資料表 TQ_RUN_PREPAYMENT"),
            "[正常] 本程式的資料表 TQ_RUN_PREPAYMENT（已建立）：可讀取、新增、刪除");
  EXPECT_EQ(LineStarting(second.out, "[正常] 本程式的資料表 TQ_RUN_KEPT_ROW"),
            "[正常] 本程式的資料表 TQ_RUN_KEPT_ROW（已建立）：可讀取、新增、刪除");
}

TEST_P(BatchCheckTest, ABrokenSiteIsNamedWithWhatToDoAndExitsOne) {
  struct Case {
    std::string name;
    std::string appFolder;
    std::string user;
    std::string said;  // the failing line
  };
  folder_.Write("empty/connect.TXT", "\r\n");
  const std::vector<Case> cases = {
      {"no connect.TXT", (folder_.Path() / "none").string() + "/", "DEMO",
       "[錯誤] 無法讀取連線設定檔 connect.TXT：資料夾不存在（資料夾 " + (folder_.Path() / "none").string() +
           "），程式資料夾由 --app-folder 指定；請在程式資料夾放 connect.TXT"},
      {"an empty connect.TXT", (folder_.Path() / "empty").string() + "/", "DEMO",
       "[錯誤] 連線設定檔 connect.TXT 的第一行是空的"},
      {"a user without the right", AppFolder(), "NORIGHT",
       "[錯誤] 使用者 NORIGHT 沒有使用本程式（TQ47150）的權限：PMC01、PMT03、PMT01 中沒有從這個使用者經其群組到 "
       "TQ47150 的授權；請在使用者管理把 NORIGHT 加入有 TQ47150 的群組"},
  };
  const std::vector<std::string> before = DumpTables(*demo_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun check = Check(c.appFolder, c.user);
    EXPECT_EQ(check.exitCode, 1) << check.out;
    EXPECT_THAT(check.out, HasSubstr(c.said));
    EXPECT_EQ(Lines(check.out).back(), "tq47150-batch: 檢查完成：1 項有誤，請依上列說明處理");
  }
  EXPECT_EQ(DumpTables(*demo_), before);
}

INSTANTIATE_TEST_SUITE_P(Databases, BatchCheckTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

class BatchCheckOnMariaDbTest : public BatchCheckTest {};

// A clerks' account as an administrator narrowed it: every right of the
// administrator's guide but INSERT on the fee lines, and no right to create a table. The
// check names both, with the GRANT that mends each, and writes nothing.
TEST_P(BatchCheckOnMariaDbTest, AnAccountWithoutInsertOnTheFeeLinesIsToldWhichGrantIsMissing) {
  TestAccount clerk(*demo_, database_->ConnectionString(), "check");
  const std::vector<std::pair<std::string, std::string>> grants = {
      {"SELECT, UPDATE, DELETE", "TQT08"}, {"SELECT, INSERT, DELETE", "TQM05"}, {"SELECT, UPDATE", "TQM06"},
      {"SELECT", "TQT01"}, {"SELECT", "TQT02"}, {"SELECT", "TQC05"}, {"SELECT", "TQM02"}, {"SELECT", "TQC02"},
      {"SELECT", "PMC01"}, {"SELECT", "PMT03"}, {"SELECT", "PMT01"}, {"SELECT", "ZTM00"},
  };
  clerk.Grant(grants);
  folder_.Write("clerk/connect.TXT", clerk.ConnectionString() + "\r\n");
  const std::vector<std::string> before = DumpTables(*demo_);

  const ToolRun check = Check((folder_.Path() / "clerk").string() + "/");
  EXPECT_EQ(check.exitCode, 1) << check.out;
  EXPECT_EQ(DumpTables(*demo_), before);
  EXPECT_THAT(LineStarting(check.out, "[正常] 資料庫："), HasSubstr("Pwd=***"));
  EXPECT_THAT(check.out, Not(HasSubstr(clerk.Password())));
  const std::string feeLines = LineStarting(check.out, "[錯誤] 資料表 TQT08");
  EXPECT_THAT(feeLines, HasSubstr("[錯誤] 資料表 TQT08：可讀取、修改、刪除，不能新增（INSERT）（資料庫的訊息：錯誤 1142："));
  EXPECT_THAT(feeLines,
              HasSubstr("；請系統管理者授權：GRANT INSERT ON " + clerk.Database() + ".TQT08 TO " + clerk.Account() + ";"));
  EXPECT_EQ(LineStarting(check.out, "[正常] 資料表 TQM05"), "[正常] 資料表 TQM05：可讀取、新增、刪除");
  const std::string runLock = LineStarting(check.out, "[錯誤] 本程式的資料表 TQ_RUN_LOCK");
  EXPECT_THAT(runLock,
              HasSubstr("尚未建立，帳號 " + clerk.Account() + " 也沒有建立資料表的權限（CREATE，依 SHOW GRANTS）"));
  EXPECT_THAT(runLock, HasSubstr("GRANT CREATE ON " + clerk.Database() + ".* TO " + clerk.Account() + ";"));
  // The run record and the prepayments a run offset, alike.
  EXPECT_THAT(LineStarting(check.out, "[錯誤] 本程式的資料表 TQ_RUN_RECORD"),
              HasSubstr("GRANT SELECT, INSERT ON " + clerk.Database() + ".TQ_RUN_RECORD TO " + clerk.Account() + ";"));
  EXPECT_THAT(LineStarting(check.out, "[錯誤] 本程式的資料表 TQ_RUN_PREPAYMENT"),
              HasSubstr("GRANT SELECT, INSERT, DELETE ON " + clerk.Database() + ".TQ_RUN_PREPAYMENT TO " +
                        clerk.Account() + ";"));
  EXPECT_THAT(LineStarting(check.out, "[錯誤] 本程式的資料表 TQ_RUN_KEPT_ROW"),
              HasSubstr("GRANT SELECT, INSERT, DELETE ON " + clerk.Database() + ".TQ_RUN_KEPT_ROW TO " +
                        clerk.Account() + ";"));
  EXPECT_EQ(Lines(check.out).back(), "tq47150-batch: 檢查完成：5 項有誤，請依上列說明處理");
}

// The run-lock claim is an insert that updates the row it meets, which
// MariaDB allows only an account that may update every column: a grant of
// UPDATE on some of its columns is told as missing, as every class would
// fail with it.
TEST_P(BatchCheckOnMariaDbTest, ARunLockGrantOnSomeColumnsIsToldAsMissing) {
  for (const ProgramTable* table : {&kRunLockTable, &kRunRecordTable, &kRunPrepaymentTable, &kRunKeptRowTable}) {
    demo_->Execute(table->creation(SqlDialect::MariaDB));
  }
  TestAccount clerk(*demo_, database_->ConnectionString(), "lockcols");
  clerk.Grant({
      {"SELECT, INSERT, UPDATE, DELETE", "TQT08"}, {"SELECT, INSERT, DELETE", "TQM05"}, {"SELECT, UPDATE", "TQM06"},
      {"SELECT", "TQT01"}, {"SELECT", "TQT02"}, {"SELECT", "TQC05"}, {"SELECT", "TQM02"}, {"SELECT", "TQC02"},
      {"SELECT", "PMC01"}, {"SELECT", "PMT03"}, {"SELECT", "PMT01"}, {"SELECT", "ZTM00"},
      {"SELECT, INSERT, UPDATE (HOLDER, LEASE_ID, LEASE_UNTIL, CLAIMED_AT)", "TQ_RUN_LOCK"},
      {"SELECT, INSERT", "TQ_RUN_RECORD"}, {"SELECT, INSERT, DELETE", "TQ_RUN_PREPAYMENT"},
  });
  folder_.Write("clerk/connect.TXT", clerk.ConnectionString() + "\r\n");
  const ToolRun check = Check((folder_.Path() / "clerk").string() + "/");
  EXPECT_EQ(check.exitCode, 1) << check.out;
  EXPECT_THAT(LineStarting(check.out, "[錯誤] 本程式的資料表 TQ_RUN_LOCK"), HasSubstr("不能修改（UPDATE）"));
}

INSTANTIATE_TEST_SUITE_P(Databases, BatchCheckOnMariaDbTest, ::testing::Values(DatabaseKind::MariaDB),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace tq::test
