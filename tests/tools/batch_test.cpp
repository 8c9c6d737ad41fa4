// tq47150-batch as a scheduler runs it: its exit status, what it prints, and
// the rows it leaves, on small fixtures and on the demo database, on both
// databases.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "common/money.h"
#include "data/connection.h"
#include "feedata/schema.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"
#include "fee_rows.h"
#include "tool_run.h"

namespace tq {
namespace {

using test::DatabaseKind;

using BatchRun = test::ToolRun;
using test::RunTool;

std::string Quoted(const std::string& value) {
  std::string out = "'";
  for (const char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class BatchTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    database_ = std::make_unique<test::TestDatabase>(GetParam(), folder_);
    folder_.Write("app/connect.TXT", database_->ConnectionString() + "\r\n");
    Connection& db = database_->Admin();
    CreateFeeSchema(db);
    db.Execute("INSERT INTO ZTM00 (SYS_ID) VALUES ('TQ')");
    db.Execute("INSERT INTO PMC01 (USER_ID) VALUES ('CLERK')");
    db.Execute("INSERT INTO PMC01 (USER_ID) VALUES ('NORIGHT')");
    db.Execute("INSERT INTO PMT03 (USER_ID,GROUP_ID) VALUES ('CLERK','G1')");
    db.Execute("INSERT INTO PMT01 (GROUP_ID,PROG_ID) VALUES ('G1','TQ47150')");
    db.Execute("INSERT INTO TQC02 (CLASS_KIND,CLASS_KIND_DESC) VALUES ('K','安親班')");
    // Open classes of branch 01 in grid order (newest year first): C02, C01; a
    // closed class; a class of another branch.
    Class("C01", "1", "93");
    Class("C02", "1", "94");
    Class("C03", "0", "94");
    Class("C09", "1", "94", "02");
    Exec("INSERT INTO TQT01 (BRANCH,CLASS_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,FEE_YYMM) VALUES "
         "('01','C01','0001','A1','2',3000,''),('01','C02','0001','A1','2',2000,''),"
         "('01','C01','0002','D1','2',100,''),('01','C03','0001','A1','2',9,''),('02','C09','0001','A1','2',9,'')");
    for (const std::string cls : {"C01", "C02", "C03"}) {
      for (const std::string stud : {"S1", "S2"}) {
        Exec("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES ('01'," +
             Quoted(cls) + "," + Quoted(stud) + ",'0','20050101','20050101')");
      }
    }
    Exec("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES "
         "('02','C09','S1','0','20050101','20050101')");
    // S1 of C01 continues from April with a balance of 1000.
    Exec("INSERT INTO TQT08 (BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,"
         "ENTRY_ID) VALUES ('01','C01','200504','S1','0001','A1','2',3000,0,3000,'CLERK')");
    Exec("INSERT INTO TQM05 (BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,"
         "ENTRY_ID,MODIFY_ID) VALUES ('01','C01','200504','2','S1',3000,2000,3000,2000,'CLERK','CLERK')");
    Exec("INSERT INTO TQC05 (BRANCH,FEE_KIND,FEE_KIND_DESC,FEE_WAY,FEE_AMT,REMK) VALUES "
         "('01','A1','學費','2',3300,'*'),('01','K1','材料費','2',150,'')");
  }

  void Exec(const std::string& statement) { database_->Admin().Execute(statement); }
  void Class(const std::string& key, const std::string& status, const std::string& year,
             const std::string& branch = "01") {
    Exec("INSERT INTO TQM02 (BRANCH,CLASS_KEY,CLASS_NO,CLASS_NAME_CHI,ST_DATE,CLASS_KIND,CLASS_YEAR,STATUS_CODE) "
         "VALUES (" + Quoted(branch) + "," + Quoted(key) + "," + Quoted(key) + ",'班','20050101','K'," +
         Quoted(year) + "," + Quoted(status) + ")");
  }
  std::string Scalar(const std::string& query) {
    return database_->Admin().Query(query).Value(0).value_or("NULL");
  }

  BatchRun Batch(std::vector<std::string> args) {
    args.insert(args.begin(), {"--app-folder", (folder_.Path() / "app").string()});
    return RunTool(TQ_BATCH_EXE, folder_, args);
  }

  test::TempFolder folder_;
  std::unique_ptr<test::TestDatabase> database_;
};

TEST_P(BatchTest, AllClassesRunInGridOrderAndTheBatchSaysItIsDone) {
  const BatchRun run = Batch({"--no-pause", "--month", "9405", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"正在處理...C02", "正在處理...C01", "處理完成 "}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200505' AND CLASS_NO IN ('C01','C02')"), "4");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND FEE_KIND='Z2' AND STUD_NO='S1'"), "1");
  // The closed class and the other branch are not run.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND CLASS_NO IN ('C03','C09')"), "0");

  const std::vector<std::string> once = test::FeeRows(database_->Admin());
  const BatchRun again = Batch({"--no-pause", "--month", "9405", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(test::FeeRows(database_->Admin()), once);
}

TEST_P(BatchTest, ClassesRunInTheOrderGivenWithTheChosenFeeKindsPriceAndStudent) {
  const BatchRun run = Batch({"--no-pause", "--month=94/05", "--class", "C01", "--class", "C02", "--add", "K1",
                              "--drop", "D1", "--price-mark", " *x", "--student", "S1", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"正在處理...C01", "正在處理...C02", "處理完成 "}));
  // S1 of C01: A1 at the new price, the added K1, his balance; D1 dropped; S2 untouched.
  EXPECT_EQ(Scalar("SELECT SUM(ADJ_AMT) FROM TQT08 WHERE FEE_YM='200505' AND CLASS_NO='C01' AND FEE_KIND='A1'"),
            "3300");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND FEE_KIND='K1' AND DATA_SEQ='0099'"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND FEE_KIND='D1'"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND STUD_NO='S2'"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND STUD_NO='S1' AND CLASS_NO='C02'"), "1");
}

struct RefusedCase {
  std::string name;
  std::vector<std::string> args;
  std::string err;  // a line stderr holds
};

TEST_P(BatchTest, RefusedInputEndsWithStatus2AndWritesNothing) {
  const std::vector<RefusedCase> cases = {
      {"no month", {"--all", "CLERK", "X", "01", "Y"}, "[注意] 請輸入處理年月!!"},
      {"empty month", {"--month", "", "--all", "CLERK", "X", "01", "Y"}, "[注意] 請輸入處理年月!!"},
      {"letter in month", {"--month", "9405x", "--all", "CLERK", "X", "01", "Y"}, "[注意] 年月格式錯誤!!!!"},
      {"quote in month", {"--month", "94/05'", "--all", "CLERK", "X", "01", "Y"}, "[注意] 年月格式錯誤!!!!"},
      {"month 13", {"--month", "9413", "--all", "CLERK", "X", "01", "Y"}, "[注意] 年月格式錯誤!!!!"},
      {"six digits", {"--month", "200505", "--all", "CLERK", "X", "01", "Y"}, "[注意] 年月格式錯誤!!!!"},
      {"closed class", {"--month", "9405", "--class", "C01", "--class", "C03", "CLERK", "X", "01", "Y"},
       "tq47150-batch: 班級 C03 不是分校 01 開班中的班級"},
      {"class of another branch", {"--month", "9405", "--class", "C09", "CLERK", "X", "01", "Y"},
       "tq47150-batch: 班級 C09 不是分校 01 開班中的班級"},
      {"no class", {"--month", "9405", "CLERK", "X", "01", "Y"}, "tq47150-batch: 請勾選班級：--class 班級編號 或 --all"},
      {"class and all", {"--month", "9405", "--all", "--class", "C01", "CLERK", "X", "01", "Y"},
       "tq47150-batch: --class 與 --all 不可同時使用"},
      {"unknown option", {"--month", "9405", "--all", "--fast", "CLERK", "X", "01", "Y"},
       "tq47150-batch: 不認得的選項 --fast"},
      {"three values", {"--month", "9405", "--all", "CLERK", "X", "01"},
       "tq47150-batch: 需要四個值：USER_ID ARG2 BRANCH ARG4（空值請寫 \"\"）"},
      {"option without value", {"--all", "CLERK", "X", "01", "Y", "--month"}, "tq47150-batch: --month 需要一個值"},
  };
  const std::vector<std::string> before = test::FeeRows(database_->Admin());
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--no-pause");
    const BatchRun run = Batch(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> err = Lines(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], c.err);
  }
  EXPECT_EQ(test::FeeRows(database_->Admin()), before);
}

TEST_P(BatchTest, StartUpThatEndsTheProgramEndsWithStatus3) {
  struct Case {
    std::string name;
    std::vector<std::string> values;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"empty user id", {"", "X", "01", "Y"}, ""},
      {"no right", {"NORIGHT", "X", "01", "Y"}, "[檢查] 您沒有使用本程式的權限！\n"},
  };
  const std::vector<std::string> before = test::FeeRows(database_->Admin());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--no-pause", "--month", "9405", "--all"};
    args.insert(args.end(), c.values.begin(), c.values.end());
    const BatchRun run = Batch(args);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // A program folder without connect.TXT.
  const BatchRun run = RunTool(TQ_BATCH_EXE, folder_,
                               {"--app-folder", folder_.AppFolder(), "--no-pause", "--month", "9405", "--all",
                                "CLERK", "X", "01", "Y"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "[檢查] 連線失敗！\n\n連線設定檔：" + folder_.AppFolder() +
                         "connect.TXT\n無法讀取連線設定檔 connect.TXT：檔案不存在（資料夾 " + folder_.Path().string() +
                         "）\n");
  EXPECT_EQ(test::FeeRows(database_->Admin()), before);
}

TEST_P(BatchTest, AFailedClassIsNamedWithItsStepAndTheOthersStillRun) {
  if (GetParam() == DatabaseKind::SQLite) {
    Exec("CREATE TRIGGER C02_LOCKED BEFORE INSERT ON TQT08 WHEN NEW.CLASS_NO='C02' "
         "BEGIN SELECT RAISE(ABORT, 'class C02 is locked'); END");
  } else {
    Exec("CREATE TRIGGER C02_LOCKED BEFORE INSERT ON TQT08 FOR EACH ROW "
         "IF NEW.CLASS_NO='C02' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='class C02 is locked'; END IF");
  }
  const BatchRun run = Batch({"--no-pause", "--month", "9405", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 4u) << run.out;
  EXPECT_EQ(out[0], "正在處理...C02");
  EXPECT_EQ(out[1], "正在處理...C01");
  EXPECT_EQ(out[2], "下列班級轉檔未完成，請查明原因後重新轉檔：");
  EXPECT_EQ(out[3].rfind("班級 C02：依班級收費標準產生費用明細，執行錯誤", 0), 0u) << out[3];
  EXPECT_NE(out[3].find("class C02 is locked"), std::string::npos);
  // The SQL error box, with the statement that failed, on stderr.
  EXPECT_EQ(run.err.rfind("[SQL 問題] 執行錯誤，請將此狀況告知系統人員：", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("Insert Into TQT08"), std::string::npos);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200505' AND CLASS_NO='C01'"), "2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200505' AND CLASS_NO='C02'"), "0");
}

TEST_P(BatchTest, HelpNamesTheOptions) {
  const BatchRun run = Batch({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("--price-mark"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Databases, BatchTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

// The demo database of tq-demo-db, on SQLite and on MariaDB: every class of
// branch 01 completes, a second run leaves the same rows, and both databases
// end with the same rows.
TEST(BatchOnDemoDatabaseTest, EveryClassCompletesTwiceAlikeOnBothDatabases) {
  const std::vector<std::string> batch = {"--no-pause", "--month", "9405", "--all", "DEMO", "X", "01", "Y"};
  std::vector<std::vector<std::string>> results;
  for (const DatabaseKind kind : test::AllDatabaseKinds()) {
    SCOPED_TRACE(test::KindName(kind));
    if (kind == DatabaseKind::MariaDB && !test::MariaDbAvailable()) {
      if (test::RunningUnderCi()) FAIL() << "the test MariaDB server is not running";
      continue;
    }
    test::TempFolder folder;
    test::TestDatabase database(kind, folder);
    std::vector<std::string> make = {"--write-connect", folder.AppFolder()};
    if (kind == DatabaseKind::SQLite) {
      make.insert(make.begin(), (folder.Path() / "demo.db").string());
    } else {
      make.insert(make.begin(), {"--connect", database.ConnectionString()});
    }
    const BatchRun made = RunTool(TQ_DEMO_DB_EXE, folder, make);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto db = OpenDirectConnection(kind == DatabaseKind::SQLite
                                       ? "Driver=SQLite3;Database=" + (folder.Path() / "demo.db").string()
                                       : database.ConnectionString(),
                                   folder.AppFolder());
    const long open = std::stol(db->Query("SELECT COUNT(*) FROM TQM02 WHERE BRANCH='01' AND STATUS_CODE='1'")
                                    .Value(0)
                                    .value_or("0"));

    std::vector<std::string> args = batch;
    args.insert(args.begin(), {"--app-folder", folder.AppFolder()});
    const BatchRun first = RunTool(TQ_BATCH_EXE, folder, args);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const std::vector<std::string> out = Lines(first.out);
    EXPECT_EQ(out.size(), static_cast<size_t>(open) + 1);
    EXPECT_EQ(out.back(), "處理完成 ");
    const std::vector<std::string> once = test::FeeRows(*db);

    const BatchRun second = RunTool(TQ_BATCH_EXE, folder, args);
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(test::FeeRows(*db), once);
    results.push_back(once);
  }
  if (results.size() == 2) {
    EXPECT_EQ(results[0], results[1]);
  }
}

}  // namespace
}  // namespace tq
