// tq47150-batch as a scheduler and an operator run it: its exit status, what
// it prints where, the report and its files, the dry run that leaves every
// table as it was, the refusals that write nothing, on small fixtures and on
// the demo database, on both databases.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cerrno>
#include <fcntl.h>
#include <sstream>

#include "common/money.h"
#include "data/connection.h"
#include "data/connection_string.h"
#include "feedata/schema.h"
#include "feerun/run_report.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"
#include "fee_rows.h"
#include "tool_run.h"

namespace tq {
namespace {

using test::DatabaseKind;

using BatchRun = test::ToolRun;
using test::RunTool;

const std::string kPrefix = "tq47150-batch: ";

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

// A report CSV file's heading lines ("label,value") and its table's lines,
// which an empty line sets apart; each without its CR.
struct CsvParts {
  std::vector<std::string> heading;
  std::vector<std::string> table;
};
CsvParts CsvPartsOf(const std::string& csv) {
  CsvParts parts;
  bool inTable = false;
  for (std::string line : Lines(csv)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() && !inTable) {
      inTable = true;
      continue;
    }
    (inTable ? parts.table : parts.heading).push_back(line);
  }
  return parts;
}


// The cells of a line of the report table: columns are set apart by two
// blanks or more, a cell holds single blanks at most.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  size_t at = 0;
  while (at < line.size()) {
    size_t gap = line.find("  ", at);
    if (gap == std::string::npos) gap = line.size();
    cells.push_back(line.substr(at, gap - at));
    at = line.find_first_not_of(' ', gap);
    if (at == std::string::npos) break;
  }
  return cells;
}

// The class and outcome cells of a line of the table.
std::vector<std::string> ClassAndOutcome(const std::string& line) {
  std::vector<std::string> cells = Cells(line);
  cells.resize(2);
  return cells;
}

// The report table of standard output without the outcome column, which
// tells a dry run from a real one: the figures alone.
std::vector<std::vector<std::string>> TableFigures(const std::string& out) {
  std::vector<std::vector<std::string>> table;
  for (const std::string& line : Lines(out)) {
    if (line.rfind(kPrefix, 0) == 0) continue;
    std::vector<std::string> cells = Cells(line);
    if (cells.size() > 1) cells.erase(cells.begin() + 1);
    table.push_back(cells);
  }
  return table;
}

// A run with standard error on a terminal (a pseudo-terminal of its own),
// standard output to a file: what the terminal showed.
// The demo database of tq-demo-db on SQLite (demo.db in the folder) or on
// the test server, with the connect.TXT it writes into the program folder;
// null when the tool failed.
std::unique_ptr<Connection> MakeDemo(DatabaseKind kind, const test::TempFolder& folder,
                                     const test::TestDatabase& database) {
  const std::string file = (folder.Path() / "demo.db").string();
  std::vector<std::string> make = {"--write-connect", folder.AppFolder()};
  if (kind == DatabaseKind::SQLite) {
    make.insert(make.begin(), file);
  } else {
    make.insert(make.begin(), {"--connect", database.ConnectionString()});
  }
  const BatchRun made = RunTool(TQ_DEMO_DB_EXE, folder, make);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  if (made.exitCode != 0) return nullptr;
  return OpenDirectConnection(kind == DatabaseKind::SQLite ? "Driver=SQLite3;Database=" + file
                                                           : database.ConnectionString(),
                              folder.AppFolder());
}

BatchRun RunOnTerminal(const test::TempFolder& folder, std::vector<std::string> args) {
  args.insert(args.begin(), TQ_BATCH_EXE);
  const std::string outFile = (folder.Path() / "terminal.out").string();
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  BatchRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.err.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the program has ended: its side of the terminal is closed
    }
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = test::ReadFileBytes(outFile);
  return run;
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
    // closed class; a class of another branch; a branch whose classes are
    // all closed. Each opened in April, so that May is a month they fit.
    Class("C01", "1", "93");
    Class("C02", "1", "94");
    Class("C03", "0", "94");
    Class("C09", "1", "94", "02");
    Class("C05", "0", "94", "03");
    Exec("INSERT INTO TQT01 (BRANCH,CLASS_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,FEE_YYMM) VALUES "
         "('01','C01','0001','A1','2',3000,''),('01','C02','0001','A1','2',2000,''),"
         "('01','C01','0002','D1','2',100,''),('01','C03','0001','A1','2',9,''),('02','C09','0001','A1','2',9,'')");
    for (const std::string cls : {"C01", "C02", "C03"}) {
      for (const std::string stud : {"S1", "S2"}) {
        Exec("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES ('01'," +
             Quoted(cls) + "," + Quoted(stud) + ",'0','20050101','20050101')");
      }
    }
    // S3 is enrolled in C01 only; S9 in the other branch only.
    Exec("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES "
         "('02','C09','S1','0','20050101','20050101'),('01','C01','S3','0','20050101','20050101'),"
         "('02','C09','S9','0','20050101','20050101')");
    // S1 of C01 continues from April with a balance of 1000.
    Exec("INSERT INTO TQT08 (BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,"
         "ENTRY_ID) VALUES ('01','C01','200504','S1','0001','A1','2',3000,0,3000,'CLERK')");
    Exec("INSERT INTO TQM05 (BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,"
         "ENTRY_ID,MODIFY_ID) VALUES ('01','C01','200504','2','S1',3000,2000,3000,2000,'CLERK','CLERK')");
    // A1 and K1 are fee kinds of branch 01, D1 of the picker's fee ways of
    // none, Q1 of a fee way the picker does not offer; Z9 of branch 02 only.
    Exec("INSERT INTO TQC05 (BRANCH,FEE_KIND,FEE_KIND_DESC,FEE_WAY,FEE_AMT,REMK) VALUES "
         "('01','A1','學費','2',3300,'*'),('01','K1','材料費','2',150,''),('01','D1','點心費','2',100,''),"
         "('01','Q1','保險','4',10,''),('02','Z9','雜費','2',1,'')");
  }

  // Branch 04: P9401 and P9402 share the class prefix P94, and S1, in both,
  // has a prepayment of that prefix: the first of them offsets it, the
  // second finds it applied.
  void SharedPrepayment() {
    Class("P9401", "1", "94", "04");
    Class("P9402", "1", "94", "04");
    Exec("INSERT INTO TQT01 (BRANCH,CLASS_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,FEE_YYMM) VALUES "
         "('04','P9401','0001','A1','2',1000,''),('04','P9402','0001','A1','2',2000,'')");
    Exec("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES "
         "('04','P9401','S1','0','20050101','20050101'),('04','P9402','S1','0','20050101','20050101')");
    Exec("INSERT INTO TQM06 (BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN) VALUES "
         "('04','S1','',500,'P94','N')");
  }

  void Exec(const std::string& statement) { database_->Admin().Execute(statement); }
  void Class(const std::string& key, const std::string& status, const std::string& year,
             const std::string& branch = "01") {
    Exec("INSERT INTO TQM02 (BRANCH,CLASS_KEY,CLASS_NO,CLASS_NAME_CHI,ST_DATE,CLASS_KIND,CLASS_YEAR,STATUS_CODE) "
         "VALUES (" + Quoted(branch) + "," + Quoted(key) + "," + Quoted(key) + ",'班','20050401','K'," +
         Quoted(year) + "," + Quoted(status) + ")");
  }
  std::string Scalar(const std::string& query) {
    return database_->Admin().Query(query).Value(0).value_or("NULL");
  }

  std::vector<std::string> WithAppFolder(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--app-folder", (folder_.Path() / "app").string()});
    return args;
  }
  BatchRun Batch(std::vector<std::string> args) { return RunTool(TQ_BATCH_EXE, folder_, WithAppFolder(args)); }

  // The first line of standard output once start-up is done.
  std::string DatabaseLine(bool dryRun = false) const {
    return kPrefix + (dryRun ? "試算，不寫入資料庫：" : "寫入資料庫：") + MaskPassword(database_->ConnectionString());
  }

  test::TempFolder folder_;
  std::unique_ptr<test::TestDatabase> database_;
};

TEST_P(BatchTest, AllClassesRunInGridOrderAndTheBatchEndsWithTheTable) {
  const BatchRun run = Batch({"--no-pause", "--month", "9405", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Standard error, not a terminal: a line a class.
  EXPECT_EQ(Lines(run.err), (std::vector<std::string>{kPrefix + "正在處理...C02（1/2）", kPrefix + "正在處理...C01（2/2）"}));
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 6u) << run.out;
  EXPECT_EQ(out[0], DatabaseLine());
  EXPECT_EQ(Cells(out[1]), (std::vector<std::string>{"班級", "結果", "收費學生", "費用明細", "應收金額",
                                                      "結轉餘額（欠／溢）", "沖銷預收（金額）"}));
  EXPECT_EQ(ClassAndOutcome(out[2]), (std::vector<std::string>{"C02", "完成"}));
  EXPECT_EQ(ClassAndOutcome(out[3]), (std::vector<std::string>{"C01", "完成"}));
  EXPECT_EQ(ClassAndOutcome(out[4]), (std::vector<std::string>{"合計", "2 完成"}));
  EXPECT_EQ(out[5], kPrefix + "處理完成 ");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200505' AND CLASS_NO IN ('C01','C02')"), "5");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND FEE_KIND='Z2' AND STUD_NO='S1'"), "1");
  // The closed class and the other branch are not run.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND CLASS_NO IN ('C03','C09')"), "0");

  const std::vector<std::string> once = test::FeeRows(database_->Admin());
  const BatchRun again = Batch({"--no-pause", "--month", "9405", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(test::FeeRows(database_->Admin()), once);
  // The rerun found the month as the first run left it and left it so.
  EXPECT_EQ(Lines(again.out).at(4).find("→"), std::string::npos) << again.out;
}

TEST_P(BatchTest, ClassesRunInTheOrderFirstGivenOnceWithTheChosenFeeKindsPriceAndStudent) {
  const BatchRun run = Batch({"--no-pause", "--month=94/05", "--class", "C01", "--class", "C02", "--class", "C01",
                              "--add", "K1", "--drop", "D1", "--price-mark", " *x", "--student", "S1", "CLERK", "X",
                              "01", "Y"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.err), (std::vector<std::string>{kPrefix + "正在處理...C01（1/2）", kPrefix + "正在處理...C02（2/2）"}));
  EXPECT_EQ(Lines(run.out).back(), kPrefix + "處理完成 ");
  // S1 of C01: A1 at the new price, the added K1, his balance; D1 dropped; S2 untouched.
  EXPECT_EQ(Scalar("SELECT SUM(ADJ_AMT) FROM TQT08 WHERE FEE_YM='200505' AND CLASS_NO='C01' AND FEE_KIND='A1'"),
            "3300");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND FEE_KIND='K1' AND DATA_SEQ='0099'"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND FEE_KIND='D1'"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND STUD_NO='S2'"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND STUD_NO='S1' AND CLASS_NO='C02'"), "1");
}

TEST_P(BatchTest, ADryRunLeavesEveryTableAsItWasAndShowsTheFiguresTheRealRunWrites) {
  const std::vector<std::string> args = {"--no-pause", "--month", "9405", "--all", "--add", "K1", "CLERK", "X", "01",
                                         "Y"};
  std::vector<std::string> dryArgs = args;
  dryArgs.insert(dryArgs.begin(), "--dry-run");
  const std::vector<std::string> before = test::DumpTables(database_->Admin());
  const BatchRun dry = Batch(dryArgs);
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(test::DumpTables(database_->Admin()), before);
  const std::vector<std::string> out = Lines(dry.out);
  ASSERT_EQ(out.size(), 6u) << dry.out;
  EXPECT_EQ(out[0], DatabaseLine(true));
  EXPECT_EQ(ClassAndOutcome(out[2]), (std::vector<std::string>{"C02", "試算完成"}));
  EXPECT_EQ(ClassAndOutcome(out[3]), (std::vector<std::string>{"C01", "試算完成"}));
  EXPECT_EQ(out[5], kPrefix + "試算完成，資料庫未寫入");

  const BatchRun real = Batch(args);
  EXPECT_EQ(real.exitCode, 0) << real.err;
  EXPECT_NE(test::DumpTables(database_->Admin()), before);
  EXPECT_EQ(TableFigures(real.out), TableFigures(dry.out));
  // What the month held beside what the real run wrote: C01's receivable
  // from nothing to its summary rows' sum.
  const std::string receivable =
      ReadAmount(Scalar("SELECT SUM(COLL_AMT) FROM TQM05 WHERE FEE_YM='200505' AND CLASS_NO='C01'")).ToGroupedText();
  EXPECT_EQ(Cells(out[3]).at(4), "0 → " + receivable) << out[3];

  // A dry run over the written month: before and after alike, still nothing written.
  const std::vector<std::string> written = test::DumpTables(database_->Admin());
  const BatchRun again = Batch(dryArgs);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(test::DumpTables(database_->Admin()), written);
  EXPECT_EQ(Lines(again.out).at(4).find("→"), std::string::npos) << again.out;
}

TEST_P(BatchTest, EachClassOfADryRunFindsWhatTheClassesBeforeItWrote) {
  SharedPrepayment();
  const std::vector<std::string> args = {"--no-pause", "--month", "9405", "--all", "CLERK", "X", "04", "Y"};
  std::vector<std::string> dryArgs = args;
  dryArgs.insert(dryArgs.begin(), "--dry-run");
  const std::vector<std::string> before = test::DumpTables(database_->Admin());
  const BatchRun dry = Batch(dryArgs);
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(test::DumpTables(database_->Admin()), before);
  const std::vector<std::string> out = Lines(dry.out);
  ASSERT_EQ(out.size(), 6u) << dry.out;
  EXPECT_EQ(Cells(out[2]).at(0), "P9401");
  EXPECT_EQ(Cells(out[2]).at(6), "0（0） → 1（500）");
  EXPECT_EQ(Cells(out[3]).at(0), "P9402");
  EXPECT_EQ(Cells(out[3]).at(6), "0（0）");

  const BatchRun real = Batch(args);
  ASSERT_EQ(real.exitCode, 0) << real.err;
  EXPECT_EQ(TableFigures(real.out), TableFigures(dry.out));
}

TEST_P(BatchTest, ADryRunUndoesAFailedClassAndGoesOnWithTheNext) {
  if (GetParam() == DatabaseKind::SQLite) {
    Exec("CREATE TRIGGER C02_LOCKED BEFORE INSERT ON TQM05 WHEN NEW.CLASS_NO='C02' "
         "BEGIN SELECT RAISE(ABORT, 'class C02 is locked'); END");
  } else {
    Exec("CREATE TRIGGER C02_LOCKED BEFORE INSERT ON TQM05 FOR EACH ROW "
         "IF NEW.CLASS_NO='C02' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='class C02 is locked'; END IF");
  }
  const std::vector<std::string> before = test::DumpTables(database_->Admin());
  // C02 fails at its summary rows, after its fee lines are written.
  const BatchRun dry = Batch({"--no-pause", "--dry-run", "--month", "9405", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(test::DumpTables(database_->Admin()), before);
  const std::vector<std::string> out = Lines(dry.out);
  ASSERT_EQ(out.size(), 5u) << dry.out;
  EXPECT_EQ(ClassAndOutcome(out[2]), (std::vector<std::string>{"C02", "失敗"}));
  EXPECT_EQ(ClassAndOutcome(out[3]), (std::vector<std::string>{"C01", "試算完成"}));
  EXPECT_NE(dry.err.find(kPrefix + "下列班級轉檔未完成"), std::string::npos) << dry.err;

  const BatchRun real = Batch({"--no-pause", "--month", "9405", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(real.exitCode, 1);
  EXPECT_EQ(TableFigures(real.out), TableFigures(dry.out));
}

TEST_P(BatchTest, TheReportFileIsCsvWithAByteOrderMarkOrJsonByItsName) {
  const std::string csvFile = (folder_.Path() / "report.csv").string();
  const BatchRun csvRun = Batch({"--no-pause", "--month", "9405", "--all", "--report", csvFile, "CLERK", "X", "01", "Y"});
  ASSERT_EQ(csvRun.exitCode, 0) << csvRun.err;
  const std::string csv = test::ReadFileBytes(csvFile);
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF執行代號,", 0), 0u) << csv.substr(0, 80);
  const CsvParts parts = CsvPartsOf(csv.substr(3));
  // Which run on record, who ran which month where, and how.
  ASSERT_EQ(parts.heading.size(), 14u) << csv;
  EXPECT_EQ(parts.heading[0].size(), std::string("執行代號,").size() + 32) << parts.heading[0];
  EXPECT_EQ(std::vector<std::string>(parts.heading.begin() + 1, parts.heading.begin() + 5),
            (std::vector<std::string>{"分校,01", "轉檔月份,94/05", "儲存月份,200505", "使用者,CLERK"}));
  EXPECT_EQ(parts.heading[5].rfind("開始時間,20", 0), 0u) << parts.heading[5];
  EXPECT_EQ(parts.heading[6], "程式版本," + Lines(RunTool(TQ_BATCH_EXE, folder_, {"--version"}).out).at(0).substr(14));
  EXPECT_EQ(parts.heading[7], "資料庫," + MaskPassword(database_->ConnectionString()));
  EXPECT_EQ(std::vector<std::string>(parts.heading.begin() + 8, parts.heading.end()),
            (std::vector<std::string>{"試算,否", "撤銷轉檔,否", "增加項目,", "減少項目,", "新費用備註第一碼,", "學生,"}));
  const std::vector<std::string>& rows = parts.table;
  ASSERT_EQ(rows.size(), 4u);  // heads, C02, C01, totals
  EXPECT_EQ(rows[0].rfind("班級,結果代碼,結果,失敗步驟,原因,秒數,", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("C02,DONE,完成,,,", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("C01,DONE,完成,,,", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3].rfind("合計,", 0), 0u) << rows[3];

  // A dry run into a file named in capitals: JSON that parses, figures
  // before and after, nothing written to the database.
  const std::string jsonFile = (folder_.Path() / "REPORT.JSON").string();
  const std::vector<std::string> before = test::DumpTables(database_->Admin());
  const BatchRun jsonRun = Batch({"--no-pause", "--dry-run", "--month", "9406", "--class", "C01", "--add", "K1",
                                  "--price-mark", "*", "--report", jsonFile, "CLERK", "X", "01", "Y"});
  ASSERT_EQ(jsonRun.exitCode, 0) << jsonRun.err;
  EXPECT_EQ(test::DumpTables(database_->Admin()), before);
  const nlohmann::json report = nlohmann::json::parse(test::ReadFileBytes(jsonFile));
  EXPECT_EQ(report["branch"], "01");
  EXPECT_EQ(report["feeMonth"], "94/06");
  EXPECT_EQ(report["storedFeeMonth"], "200506");
  EXPECT_EQ(report["userId"], "CLERK");
  EXPECT_EQ(report["database"], MaskPassword(database_->ConnectionString()));
  EXPECT_FALSE(report["programVersion"].get<std::string>().empty());
  // ISO 8601 with the zone: 2005-05-03T10:15:00+08:00.
  EXPECT_EQ(report["startedAt"].get<std::string>().size(), 25u) << report["startedAt"];
  EXPECT_EQ(report["runId"].get<std::string>().size(), 32u);
  EXPECT_EQ(report["options"], (nlohmann::json{{"addFeeKinds", "K1"}, {"dropFeeKinds", ""}, {"priceMark", "*"},
                                               {"student", ""}}));
  EXPECT_EQ(report["dryRun"], true);
  EXPECT_EQ(report["failedClasses"], 0);
  ASSERT_EQ(report["classes"].size(), 1u);
  EXPECT_EQ(report["classes"][0]["classNo"], "C01");
  EXPECT_EQ(report["classes"][0]["outcome"], "DONE");
  EXPECT_EQ(report["classes"][0]["outcomeWord"], "試算完成");
  EXPECT_EQ(report["classes"][0]["before"]["receivable"], "0");
  EXPECT_NE(report["classes"][0]["after"]["receivable"], "0");
  EXPECT_EQ(report["totalAfter"]["studentsBilled"], report["classes"][0]["after"]["studentsBilled"]);
}

// The file passes the check before the run (its folder is there, the file
// can be opened for writing) and then fails: a disk full at the end.
TEST_P(BatchTest, AReportFileThatCannotBeWrittenIsToldAfterTheRunWithStatus4) {
  const std::string file = (folder_.Path() / "report.csv").string();
  std::filesystem::create_symlink("/dev/full", file);
  const BatchRun run = Batch({"--no-pause", "--month", "9405", "--class", "C02", "--report", file, "CLERK", "X",
                              "01", "Y"});
  EXPECT_EQ(run.exitCode, 4);
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back().rfind(kPrefix + "無法寫入報表檔 " + file + "：", 0), 0u) << run.err;
  // The run did its work, and the table on standard output tells it.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200505' AND CLASS_NO='C02'"), "2");
  EXPECT_EQ(Lines(run.out).back(), kPrefix + "處理完成 ");
}

TEST_P(BatchTest, ABranchWhoseClassesAreAllClosedIsToldSoWithStatus0) {
  const std::string file = (folder_.Path() / "report.csv").string();
  const BatchRun run = Batch({"--no-pause", "--month", "9405", "--all", "--report", file, "CLERK", "X", "03", "Y"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{DatabaseLine(), kPrefix + "分校 03 的班級都已結束，沒有開班中的班級可處理"}));
  EXPECT_EQ(run.err, "");
  // The report file tells a scheduler the same: no class, and the totals.
  EXPECT_EQ(CsvPartsOf(test::ReadFileBytes(file)).table.size(), 2u);
}

struct RefusedCase {
  std::string name;
  std::vector<std::string> args;
  std::string err;  // the first line of stderr
};

TEST_P(BatchTest, RefusedInputEndsWithStatus2AndWritesNothing) {
  const std::string missingFolder = (folder_.Path() / "no such folder").string();
  const std::string folderFile = (folder_.Path() / "report.json").string();
  std::filesystem::create_directory(folderFile);
  const std::vector<RefusedCase> cases = {
      {"no month", {"--all", "CLERK", "X", "01", "Y"}, "[注意] 請輸入處理年月!!"},
      {"empty month", {"--month", "", "--all", "CLERK", "X", "01", "Y"}, "[注意] 請輸入處理年月!!"},
      {"letter in month", {"--month", "9405x", "--all", "CLERK", "X", "01", "Y"}, "[注意] 年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）"},
      {"quote in month", {"--month", "94/05'", "--all", "CLERK", "X", "01", "Y"}, "[注意] 年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）"},
      {"month 13", {"--month", "9413", "--all", "CLERK", "X", "01", "Y"}, "[注意] 年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）"},
      {"six digits", {"--month", "200505", "--all", "CLERK", "X", "01", "Y"}, "[注意] 年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）"},
      {"branch without classes", {"--month", "9405", "--all", "CLERK", "X", "99", "Y"},
       "分校 99 沒有任何班級，請確認分校代號"},
      {"class of a branch without classes", {"--month", "9405", "--class", "C01", "CLERK", "X", "99", "Y"},
       "分校 99 沒有任何班級，請確認分校代號"},
      {"closed class", {"--month", "9405", "--class", "C01", "--class", "C03", "CLERK", "X", "01", "Y"},
       "班級 C03 不是分校 01 開班中的班級"},
      {"class of another branch", {"--month", "9405", "--class", "C09", "CLERK", "X", "01", "Y"},
       "班級 C09 不是分校 01 開班中的班級"},
      {"no such fee kind to add", {"--month", "9405", "--all", "--add", "K1,ZZ", "CLERK", "X", "01", "Y"},
       "--add 的費用種類「ZZ」不是分校 01 的費用種類"},
      {"fee kind of another branch to drop", {"--month", "9405", "--all", "--drop", "Z9", "CLERK", "X", "01", "Y"},
       "--drop 的費用種類「Z9」不是分校 01 的費用種類"},
      {"empty code between commas", {"--month", "9405", "--all", "--add", "K1,,A1", "CLERK", "X", "01", "Y"},
       "--add 的費用種類「」不是分校 01 的費用種類"},
      {"fee kind with a quote", {"--month", "9405", "--all", "--drop", "A1'", "CLERK", "X", "01", "Y"},
       "--drop 的費用種類「A1'」不是分校 01 的費用種類"},
      {"no such student", {"--month", "9405", "--all", "--student", "NOSUCH", "CLERK", "X", "01", "Y"},
       "學生 NOSUCH 沒有就讀所選的任何班級（分校 01）"},
      {"student of another class", {"--month", "9405", "--class", "C02", "--student", "S3", "CLERK", "X", "01", "Y"},
       "學生 S3 沒有就讀所選的任何班級（分校 01）"},
      {"student of another branch", {"--month", "9405", "--all", "--student", "S9", "CLERK", "X", "01", "Y"},
       "學生 S9 沒有就讀所選的任何班級（分校 01）"},
      {"no class", {"--month", "9405", "CLERK", "X", "01", "Y"}, "請勾選班級：--class 班級編號 或 --all"},
      {"class and all", {"--month", "9405", "--all", "--class", "C01", "CLERK", "X", "01", "Y"},
       "--class 與 --all 不可同時使用"},
      {"unknown option", {"--month", "9405", "--all", "--fast", "CLERK", "X", "01", "Y"}, "不認得的選項 --fast"},
      {"three values", {"--month", "9405", "--all", "CLERK", "X", "01"},
       "需要四個值：USER_ID ARG2 BRANCH ARG4（空值請寫 \"\"）"},
      {"option without value", {"--all", "CLERK", "X", "01", "Y", "--month"}, "--month 需要一個值"},
      {"report file of another kind", {"--month", "9405", "--all", "--report", "out.txt", "CLERK", "X", "01", "Y"},
       "報表檔 out.txt 須以 .csv 或 .json 結尾"},
      {"report file without a name", {"--month", "9405", "--all", "--report=", "CLERK", "X", "01", "Y"},
       "報表檔  須以 .csv 或 .json 結尾"},
      {"report file in a folder that is not there",
       {"--month", "9405", "--all", "--report", missingFolder + "/report.csv", "CLERK", "X", "01", "Y"},
       "無法寫入報表檔 " + missingFolder + "/report.csv：資料夾 " + missingFolder + " 不存在；未處理任何班級"},
      {"undo with the run's options", {"--undo", "--month", "9405", "--all", "--add", "K1", "CLERK", "X", "01", "Y"},
       "--undo 撤銷整個班級的月份，不接受 --add、--drop、--price-mark 與 --student"},
      {"history of a run's classes", {"--history", "--all", "CLERK", "X", "01", "Y"},
       "--history 只接受 --month、--class、--branch、--user、--kind、--since、--until 與 --report"},
      {"history of two classes", {"--history", "--class", "C01", "--class", "C02", "CLERK", "X", "01", "Y"},
       "--history 只接受一個 --class"},
      {"branch without history", {"--month", "9405", "--all", "--branch", "02", "CLERK", "X", "01", "Y"},
       "--branch、--user、--kind、--since 與 --until 只用於 --history"},
      {"history of a class the branch lacks", {"--history", "--class", "ZZZZ", "CLERK", "X", "01", "Y"},
       "班級 ZZZZ 不是分校 01 開班中的班級，也沒有任何轉檔紀錄；請確認班級編號"},
      {"history of a kind there is not", {"--history", "--kind", "BILL", "CLERK", "X", "01", "Y"},
       "--kind 須為 RUN、PREVIEW、UNDO 或 UNDO_PREVIEW"},
      {"history since a date that is none", {"--history", "--since", "94/02/30", "CLERK", "X", "01", "Y"},
       "--since 的日期「94/02/30」無法辨識：請寫 94/05/01、940501 或 2005-05-01"},
      {"history of a month refused", {"--history", "--month", "9413", "CLERK", "X", "01", "Y"},
       "[注意] 年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）"},
      {"report file that is a folder",
       {"--month", "9405", "--all", "--report", folderFile, "CLERK", "X", "01", "Y"},
       "無法寫入報表檔 " + folderFile + "：這是一個資料夾；未處理任何班級"},
  };
  const std::vector<std::string> before = test::DumpTables(database_->Admin());
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--no-pause");
    const BatchRun run = Batch(args);
    EXPECT_EQ(run.exitCode, 2);
    // Nothing is written, and nothing on standard output says anything was.
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> err = Lines(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], kPrefix + c.err);
  }
  EXPECT_EQ(test::DumpTables(database_->Admin()), before);
}

// 0101 typed for 9405 is January 1912, before either class opened; June is
// two months past C01's start while C01 has never been run.
TEST_P(BatchTest, AMonthThatDoesNotFitAClassIsRefusedWithStatus2UnlessAnyMonthIsGiven) {
  const std::vector<std::string> before = test::DumpTables(database_->Admin());
  const BatchRun slip = Batch({"--no-pause", "--month", "0101", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(slip.exitCode, 2);
  EXPECT_EQ(slip.out, "");
  EXPECT_EQ(Lines(slip.err),
            (std::vector<std::string>{
                kPrefix + "轉檔月份 01/01（民國 1 年 1 月）不在下列班級的轉檔月份內，未處理任何班級；確定是這個月份請加 --any-month：",
                "班級 C02：01/01（民國 1 年 1 月）早於本班級開班月份 94/04",
                "班級 C01：01/01（民國 1 年 1 月）早於本班級開班月份 94/04"}));
  const BatchRun june = Batch({"--no-pause", "--month", "9406", "--class", "C01", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(june.exitCode, 2);
  EXPECT_EQ(Lines(june.err).at(1), "班級 C01：94/06（民國 94 年 6 月）晚於本班級開班月份 94/04 的下一個月 94/05（本班級尚未轉檔）");
  EXPECT_EQ(test::DumpTables(database_->Admin()), before);

  // A dry run of that month runs, and its output names the classes the
  // month does not fit before the figures, as the screen's preview does.
  const BatchRun preview = Batch({"--no-pause", "--dry-run", "--month", "0101", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  const std::vector<std::string> previewed = Lines(preview.out);
  ASSERT_GE(previewed.size(), 4u) << preview.out;
  EXPECT_EQ(std::vector<std::string>(previewed.begin() + 1, previewed.begin() + 4),
            (std::vector<std::string>{
                kPrefix + "注意：轉檔月份 01/01（民國 1 年 1 月）不在下列班級的轉檔月份內，可能輸入錯誤；"
                          "不加 --dry-run 時不會轉檔（確定是這個月份請加 --any-month）：",
                "班級 C02：01/01（民國 1 年 1 月）早於本班級開班月份 94/04",
                "班級 C01：01/01（民國 1 年 1 月）早於本班級開班月份 94/04"}));
  const BatchRun fits = Batch({"--no-pause", "--dry-run", "--month", "9405", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(fits.out.find("注意："), std::string::npos) << fits.out;

  // Given --any-month, the month runs as any other.
  const BatchRun anyMonth = Batch({"--no-pause", "--any-month", "--month", "0101", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(anyMonth.exitCode, 0) << anyMonth.err;
  EXPECT_EQ(ClassAndOutcome(Lines(anyMonth.out).at(4)), (std::vector<std::string>{"合計", "2 完成"}));
  // Once C01 has run May, June is its next month.
  ASSERT_EQ(Batch({"--no-pause", "--month", "9405", "--class", "C01", "CLERK", "X", "01", "Y"}).exitCode, 0);
  const BatchRun next = Batch({"--no-pause", "--month", "9406", "--class", "C01", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
}

TEST_P(BatchTest, StartUpThatEndsTheProgramEndsWithStatus3) {
  struct Case {
    std::string name;
    std::vector<std::string> values;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"empty user id",
       {"", "X", "01", "Y"},
       kPrefix + "[檢查] 沒有使用者代號，程式無法啟動：命令列的四個值依序為 使用者代號 第二值 分校 第四值（例如 DEMO X 01 Y），"
                 "第一個值不可空白\n"},
      {"no right", {"NORIGHT", "X", "01", "Y"}, kPrefix + "[檢查] 您沒有使用本程式的權限！\n"},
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
  const std::string file = folder_.AppFolder() + "connect.TXT";
  EXPECT_EQ(run.err, kPrefix + "[檢查] 連線失敗！\n\n原因：無法讀取連線設定檔：" + file + "：檔案不存在\n處理：請系統管理者放入 " +
                         file + "：第一行寫連線字串（Driver=SQLite3;Database=… 或 Driver=MariaDB;Server=…;Database=…;"
                         "Uid=…）或遠端服務位址（http://… 或 https://…），寫法見 /usr/share/doc/tq47150/admin/connect.md\n\n"
                         "連線設定檔：" + file + "\n無法讀取連線設定檔 connect.TXT：檔案不存在（資料夾 " +
                         folder_.Path().string() + "）\n");
  EXPECT_EQ(test::FeeRows(database_->Admin()), before);
}

TEST_P(BatchTest, AFailedClassIsNamedWithItsStepOnStandardErrorAndTheOthersStillRun) {
  if (GetParam() == DatabaseKind::SQLite) {
    Exec("CREATE TRIGGER C02_LOCKED BEFORE INSERT ON TQT08 WHEN NEW.CLASS_NO='C02' "
         "BEGIN SELECT RAISE(ABORT, 'class C02 is locked'); END");
  } else {
    Exec("CREATE TRIGGER C02_LOCKED BEFORE INSERT ON TQT08 FOR EACH ROW "
         "IF NEW.CLASS_NO='C02' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='class C02 is locked'; END IF");
  }
  const BatchRun run = Batch({"--no-pause", "--month", "9405", "--all", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(run.exitCode, 1);
  // The table names the failed class; no closing line.
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(out.size(), 5u) << run.out;
  EXPECT_EQ(ClassAndOutcome(out[2]), (std::vector<std::string>{"C02", "失敗"}));
  EXPECT_EQ(ClassAndOutcome(out[3]), (std::vector<std::string>{"C01", "完成"}));
  EXPECT_EQ(ClassAndOutcome(out[4]), (std::vector<std::string>{"合計", "1 完成／1 失敗"}));
  // C02 counted its month before it failed, never after: what it holds after
  // the failure was not measured.
  EXPECT_EQ(Cells(out[2]), (std::vector<std::string>{"C02", "失敗", "0 → —", "0 → —", "0 → —",
                                                      "0（欠 0／溢 0） → —", "0（0） → —"}));

  const std::vector<std::string> err = Lines(run.err);
  ASSERT_GE(err.size(), 5u) << run.err;
  EXPECT_EQ(err[0], kPrefix + "正在處理...C02（1/2）");
  // The SQL error box, with the statement that failed.
  EXPECT_EQ(err[1], kPrefix + "[SQL 問題] 執行錯誤，請將此狀況告知系統人員：") << run.err;
  EXPECT_NE(run.err.find("Insert Into TQT08"), std::string::npos);
  EXPECT_NE(std::find(err.begin(), err.end(), kPrefix + "正在處理...C01（2/2）"), err.end());
  EXPECT_EQ(err[err.size() - 2], kPrefix + "下列班級轉檔未完成，請查明原因後重新轉檔：");
  EXPECT_EQ(err.back().rfind("班級 C02：依班級收費標準產生費用明細，執行錯誤", 0), 0u) << err.back();
  EXPECT_NE(err.back().find("class C02 is locked"), std::string::npos);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200505' AND CLASS_NO='C01'"), "3");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200505' AND CLASS_NO='C02'"), "0");
}

TEST_P(BatchTest, OnATerminalOneProgressLineIsRedrawnAndClearedBeforeTheTable) {
  const BatchRun run = RunOnTerminal(folder_, WithAppFolder({"--no-pause", "--month", "9405", "--all", "CLERK", "X",
                                                             "01", "Y"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find(kPrefix + "正在處理...C02（1/2）已用 "), std::string::npos) << run.err;
  const size_t second = run.err.find(kPrefix + "正在處理...C01（2/2）已用 ");
  ASSERT_NE(second, std::string::npos) << run.err;
  // Once a class has ended, the time left is estimated.
  EXPECT_NE(run.err.find("，約剩 ", second), std::string::npos) << run.err;
  // Each drawing starts from a cleared line, and the last is cleared too.
  EXPECT_EQ(run.err.rfind("\r\033[K"), run.err.size() - 4) << run.err;
  EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
  EXPECT_EQ(Lines(run.out).back(), kPrefix + "處理完成 ");
}

INSTANTIATE_TEST_SUITE_P(Databases, BatchTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

// The first line names the database from connect.TXT as the connection box
// does: the password masked, a SQLite file taken from the program folder by
// its whole path; a run refused before it writes has no such line.
TEST(BatchDatabaseLineTest, TheFirstLineNamesTheDatabaseWithThePasswordMasked) {
  test::TempFolder folder;
  test::TestDatabase database(DatabaseKind::SQLite, folder);
  CreateFeeSchema(database.Admin());
  database.Admin().Execute("INSERT INTO ZTM00 (SYS_ID) VALUES ('TQ')");
  database.Admin().Execute("INSERT INTO PMC01 (USER_ID) VALUES ('CLERK')");
  database.Admin().Execute("INSERT INTO PMT03 (USER_ID,GROUP_ID) VALUES ('CLERK','G1')");
  database.Admin().Execute("INSERT INTO PMT01 (GROUP_ID,PROG_ID) VALUES ('G1','TQ47150')");
  folder.Write("app/connect.TXT", "Driver=SQLite3;Database=../test.db;Pwd=s3cret\r\n");
  const std::string app = (folder.Path() / "app").string();
  const BatchRun history = RunTool(TQ_BATCH_EXE, folder, {"--app-folder", app, "--history", "CLERK", "X", "01", "Y"});
  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_EQ(Lines(history.out).at(0), kPrefix + "轉檔紀錄：Driver=SQLite3;Database=../test.db;Pwd=***（" +
                                          (folder.Path() / "test.db").string() + "）");
  EXPECT_EQ(history.out.find("s3cret"), std::string::npos);

  // A run refused before it writes (the branch has no classes) says nothing of writing.
  const BatchRun run = RunTool(TQ_BATCH_EXE, folder, {"--app-folder", app, "--no-pause", "--month", "9405", "--all",
                                                      "CLERK", "X", "01", "Y"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kPrefix + "分校 01 沒有任何班級，請確認分校代號\n");
}

TEST(BatchHelpTest, HelpExplainsTheValuesTheFilesTheOutputAndTheOptions) {
  test::TempFolder folder;
  for (const std::string option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const BatchRun run = RunTool(TQ_BATCH_EXE, folder, {option});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    for (const std::string said :
         {"usage: tq47150-batch [OPTIONS] USER_ID ARG2 BRANCH ARG4", "USER_ID   the operator's user id",
          "ARG2      the calling program's second value", "BRANCH    the branch code",
          "ARG4      the calling program's fourth value", "connect.TXT", "../Report/Enc.rpt",
          "/etc/tq47150/ (connect.TXT, Report/Enc.rpt)", "--no-pause", "7 s or more a class", "--dry-run",
          "--report FILE", "FILE.csv", "FILE.json", "-h, --help", "--version", "--price-mark", "--any-month",
          "exit status: 0", "--undo", "撤銷轉檔", "--history", "轉檔紀錄", "--branch B", "SIGINT", "SIGTERM",
          "130 or 143", "4 every class done but the report file could not be written"}) {
      EXPECT_NE(run.out.find(said), std::string::npos) << said;
    }
  }
  const BatchRun version = RunTool(TQ_BATCH_EXE, folder, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("tq47150-batch ", 0), 0u) << version.out;
  // A mistyped command line points to the help in one line.
  const BatchRun wrong = RunTool(TQ_BATCH_EXE, folder, {"--fast"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(Lines(wrong.err), (std::vector<std::string>{kPrefix + "不認得的選項 --fast",
                                                        kPrefix + "用法請見 tq47150-batch --help"}));
}

// The demo database of tq-demo-db, on SQLite and on MariaDB: a dry run
// prints the report and leaves every table as it was; the real run prints
// the same figures and writes them; a second run leaves the same rows; both
// databases end with the same rows.
TEST(BatchOnDemoDatabaseTest, ADryRunThenEveryClassTwiceAlikeOnBothDatabases) {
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
    const std::unique_ptr<Connection> db = MakeDemo(kind, folder, database);
    ASSERT_TRUE(db);
    const long open = std::stol(db->Query("SELECT COUNT(*) FROM TQM02 WHERE BRANCH='01' AND STATUS_CODE='1'")
                                    .Value(0)
                                    .value_or("0"));

    std::vector<std::string> args = batch;
    args.insert(args.begin(), {"--app-folder", folder.AppFolder()});
    std::vector<std::string> dryArgs = args;
    dryArgs.insert(dryArgs.begin(), "--dry-run");
    const std::vector<std::string> before = test::DumpTables(*db);
    const BatchRun dry = RunTool(TQ_BATCH_EXE, folder, dryArgs);
    ASSERT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    EXPECT_EQ(test::DumpTables(*db), before);
    EXPECT_EQ(Lines(dry.out).back(), kPrefix + "試算完成，資料庫未寫入");

    const BatchRun first = RunTool(TQ_BATCH_EXE, folder, args);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const std::vector<std::string> out = Lines(first.out);
    // The database, the heading, a line a class, the totals, the closing line.
    EXPECT_EQ(out.size(), static_cast<size_t>(open) + 4);
    EXPECT_EQ(out.back(), kPrefix + "處理完成 ");
    EXPECT_EQ(Lines(first.err).size(), static_cast<size_t>(open));
    EXPECT_EQ(TableFigures(first.out), TableFigures(dry.out));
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

// The slip of the issue on the demo database: 0101 typed for 9405 is run
// for every class (January 1912), then undone; the database is as it was,
// the right month then offsets every prepayment it would have, and the
// record lists who ran what and how it ended.
TEST(BatchOnDemoDatabaseTest, AWrongMonthRunIsUndoneAndTheRightMonthThenOffsetsItsPrepayments) {
  for (const DatabaseKind kind : test::AllDatabaseKinds()) {
    SCOPED_TRACE(test::KindName(kind));
    if (kind == DatabaseKind::MariaDB && !test::MariaDbAvailable()) {
      if (test::RunningUnderCi()) FAIL() << "the test MariaDB server is not running";
      continue;
    }
    test::TempFolder folder;
    test::TestDatabase database(kind, folder);
    const std::unique_ptr<Connection> db = MakeDemo(kind, folder, database);
    ASSERT_TRUE(db);
    const auto batch = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"--app-folder", folder.AppFolder(), "--no-pause"});
      args.insert(args.end(), {"DEMO", "X", "01", "Y"});
      return RunTool(TQ_BATCH_EXE, folder, args);
    };
    const auto applied = [&] { return db->Query("SELECT COUNT(*) FROM TQM06 WHERE PROC_YN='Y'").Value(0).value_or(""); };
    const std::vector<std::string> before = test::DumpSchoolTables(*db);
    const std::string appliedBefore = applied();

    const BatchRun slip = batch({"--any-month", "--month", "0101", "--all"});
    ASSERT_EQ(slip.exitCode, 0) << slip.out << slip.err;
    ASSERT_NE(applied(), appliedBefore);
    const std::vector<std::string> slipped = test::DumpSchoolTables(*db);

    const BatchRun preview = batch({"--undo", "--dry-run", "--month", "0101", "--all"});
    EXPECT_EQ(preview.exitCode, 0) << preview.out << preview.err;
    EXPECT_EQ(Lines(preview.out).front(), kPrefix + "試算撤銷轉檔，不寫入資料庫：" + MaskPassword(
        kind == DatabaseKind::SQLite ? "Driver=SQLite3;Database=demo.db" : database.ConnectionString()) +
        (kind == DatabaseKind::SQLite ? "（" + (folder.Path() / "demo.db").string() + "）" : ""));
    EXPECT_EQ(Lines(preview.out).back(), kPrefix + "試算撤銷完成，資料庫未寫入");
    EXPECT_EQ(test::DumpSchoolTables(*db), slipped);

    const BatchRun undo = batch({"--undo", "--month", "0101", "--all"});
    ASSERT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(Lines(undo.out).back(), kPrefix + "撤銷完成 ");
    EXPECT_EQ(test::DumpSchoolTables(*db), before);
    // The totals: from what the slip wrote to nothing.
    const std::vector<std::string> totals = Cells(Lines(undo.out).at(Lines(undo.out).size() - 2));
    EXPECT_EQ(totals.at(0), "合計");
    EXPECT_EQ(totals.at(6), "22（58,500） → 0（0）");
    // Nothing is left to take back: refused, and on record nowhere (the
    // record below holds three rows).
    const BatchRun again = batch({"--undo", "--month", "0101", "--all"});
    EXPECT_EQ(again.exitCode, 2) << again.out << again.err;
    EXPECT_NE((again.out + again.err).find(kPrefix + "沒有可撤銷的轉檔：班級 "), std::string::npos)
        << again.out << again.err;
    EXPECT_EQ(test::DumpSchoolTables(*db), before);

    const BatchRun may = batch({"--month", "9405", "--all"});
    ASSERT_EQ(may.exitCode, 0) << may.out << may.err;
    EXPECT_EQ(Cells(Lines(may.out).at(Lines(may.out).size() - 2)).at(6), "0（0） → 22（58,500）");

    const std::string json = (folder.Path() / "history.json").string();
    const BatchRun history = batch({"--history", "--month", "0101", "--class", "A9401", "--report", json});
    ASSERT_EQ(history.exitCode, 0) << history.out << history.err;
    const nlohmann::json runs = nlohmann::json::parse(test::ReadFileBytes(json))["runs"];
    ASSERT_EQ(runs.size(), 3u) << runs.dump(2);
    const char* kinds[] = {"UNDO", "UNDO_PREVIEW", "RUN"};
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i]["kind"], kinds[i]);
      EXPECT_EQ(runs[i]["userId"], "DEMO");
      EXPECT_EQ(runs[i]["outcome"], "DONE");
      EXPECT_EQ(runs[i]["feeMonth"], "01/01");
      EXPECT_EQ(runs[i]["storedFeeMonth"], "191201");
      EXPECT_EQ(runs[i]["startedAt"].get<std::string>().size(), 25u) << runs[i]["startedAt"];
    }
    // The table on standard output: each run on a line with its class beneath.
    const std::vector<std::string> table = Lines(history.out);
    ASSERT_EQ(table.size(), 8u) << history.out;
    EXPECT_EQ(Cells(table[1]).at(0), "開始時間");
    EXPECT_EQ(Cells(table[2]).at(2), "撤銷");
    EXPECT_EQ(Cells(table[3]).at(3), "└ A9401");
    EXPECT_EQ(Cells(table[6]).at(2), "轉檔");
    EXPECT_EQ(Cells(table[6]).at(4), "完成 1／勾選 1");
    EXPECT_EQ(Cells(table[6]).at(5), "01/01（191201）");

    // The same filters as the window's: kind, user and dates choose whole runs.
    const std::string today = RecordTimeStamp(std::time(nullptr)).substr(0, 10);
    const struct {
      std::vector<std::string> options;
      size_t lines;
    } chosen[] = {{{"--kind", "undo"}, 4},
                  {{"--user", "OTHER"}, 2},
                  {{"--since", today, "--until", today}, 8},
                  {{"--until", "2005-05-01"}, 2}};
    for (const auto& c : chosen) {
      std::vector<std::string> options = {"--history", "--month", "0101", "--class", "A9401"};
      options.insert(options.end(), c.options.begin(), c.options.end());
      const BatchRun some = batch(options);
      SCOPED_TRACE(some.out);
      ASSERT_EQ(some.exitCode, 0) << some.err;
      EXPECT_EQ(Lines(some.out).size(), c.lines);
    }
  }
}

}  // namespace
}  // namespace tq
