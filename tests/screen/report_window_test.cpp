// The run report in the window: after a real run, each ticked class with
// the figures its rows hold; "查詢" previews the classes, writes nothing and
// shows what the run will write; the remote mode cannot preview; "列印"
// prints to a PDF file and "另存 CSV" writes the report's CSV; the status
// panel's texts during and after a run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "common/money.h"
#include "feerun/run_report_text.h"
#include "screen/grid_control.h"
#include "screen/report_window.h"
#include "screen/run_driver.h"
#include "screen_world.h"
#include "common/program_version.h"

namespace tq::test {
namespace {

// The window tests seed fee rows, open the window on that data, type the month, tick grid rows and
// trigger the toolbar actions or the run button. They then compare what the report window, status
// panel and message boxes show with the rows in the database or the files on disk. File paths come
// from preset answers held by the test world, so an answer has to be set before the click that
// asks for it. The last two suites need neither window nor database: they pass hand-built reports
// and positions to the functions that make the status texts.
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// Classes B1, B2 and B3 with the same monthly fee of 3000: two new students
// each, and in B2 a continuing student who still owes 1500 of April, which
// the run carries into May.
void AddBilledClasses(ScreenWorld& world) {
  // Six new students come out of these loops. The student number starts with the class, as in B1N1
  // and B2N1, so no number occurs in two classes.
  for (const std::string cls : {"B1", "B2", "B3"}) {
    world.AddClass(cls, "班級" + cls, "20050301", "A");
    world.Admin().Execute("INSERT INTO TQT01 (BRANCH,CLASS_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,FEE_YYMM) VALUES ('01','" +
                          cls + "','0001','A1','2',3000,'')");
    for (const std::string stud : {"N1", "N2"}) {
      world.Admin().Execute("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES ('01','" +
                            cls + "','" + cls + stud + "','0','20050415','20050415')");
    }
  }
  // B2S1 started in October 2004 and has April rows below, unlike the N1 and N2 students, who have
  // no fee rows before the run.
  world.Admin().Execute(
      "INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES "
      "('01','B2','B2S1','0','20041001','20041001')");
  world.Admin().Execute(
      "INSERT INTO TQT08 (BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK,"
      "REMK2,ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME) VALUES ('01','B2','200504','B2S1',"
      "'0001','A1','2',3000,0,3000,'','','CLERK','20050401','080000','CLERK','20050401','080000')");
  // The summary row makes the debt: 3000 receivable less 1500 paid leaves the 1500 that the run
  // test looks for in B2's carried column. It has to agree with the detail row above, which bills
  // the same 3000.
  world.Admin().Execute(
      "INSERT INTO TQM05 (BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,"
      "ACCT_EMP,ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME) VALUES ('01','B2','200504','2',"
      "'B2S1',3000,1500,3000,1500,'CLERK','CLERK','20050401','080000','CLERK','20050401','080000')");
}

// What a figure of the table is after the run: "0 → 6,000" gives "6,000".
std::string After(const std::string& cell) {
  // The blank after the arrow belongs to the search text, so it is cut off too. The size counts
  // UTF-8 bytes, as find does, so the arrow's several bytes are skipped whole.
  const std::string arrow = "→ ";
  const size_t at = cell.find(arrow);
  // A cell without an arrow comes back unchanged, so a single figure can be passed in as well.
  return at == std::string::npos ? cell : cell.substr(at + arrow.size());
}

// Reads the texts row by row as shown, the total row included. It needs an item in every cell,
// since the pointer from item() is used unchecked.
std::vector<std::vector<std::string>> TableCells(const QTableWidget& table) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < table.rowCount(); ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < table.columnCount(); ++c) cells.push_back(table.item(r, c)->text().toStdString());
    rows.push_back(cells);
  }
  return rows;
}

// Puts a report's rows into the same shape as TableCells, so the two can be compared whole. The
// fields must stand in the order of the table's columns: 0 is the class, 1 the outcome, 4 the
// receivable and 5 the carried balance, and the tests index by these numbers.
std::vector<std::vector<std::string>> CoreCells(const RunReport& report) {
  std::vector<std::vector<std::string>> rows;
  for (const ReportTableRow& row : ReportTableRows(report)) {
    rows.push_back({row.classNo, row.outcome, row.students, row.lines, row.receivable, row.carried, row.offset});
  }
  return rows;
}

// Binary mode keeps line ends and the leading mark as they are on disk. A file that cannot be
// opened gives an empty string, so the comparison in the caller fails instead of the read.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs against each kind of database, with B1 and B2 ticked and the month set to May 2005: 94 +
// 1911 = 2005, so "94/05" is stored as 200505.
class ReportWindowTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    // The world is built here and not as a plain member because it needs the test's parameter, and
    // so that the database requirement is checked first.
    world_ = std::make_unique<ScreenWorld>(GetParam());
    AddBilledClasses(*world_);
    // The classes go in before the window opens, because the rows clicked below must already be in
    // its grid.
    world_->OpenWindow();
    C().txtFEE_YM->setText("94/05");
    // B1 and B2; B3 stays as it is.
    ClickRow(*C().grdTQ47150, 1);
    ClickRow(*C().grdTQ47150, 2);
  }
  const ScreenControls& C() { return world_->Controls(); }
  QAction* Button(const char* name) { return world_->Window().findChild<QAction*>(QString::fromLatin1(name)); }
  std::string Status() { return world_->Window().findChild<QLabel*>("stbStatus_Panel1")->text().toStdString(); }
  // The May receivable of a class, summed from its summary rows.
  Money Receivable(const std::string& cls) {
    // A SUM over no rows still gives one row, holding NULL, so at(0) is valid and a class without
    // May rows counts as 0. The check on the unticked B3 rests on this.
    const ResultSet sum = world_->Admin().Query(
        "SELECT SUM(COLL_AMT) FROM TQM05 WHERE BRANCH = '01' AND FEE_YM = '200505' AND CLASS_NO = '" + cls + "'");
    return ReadAmount(sum.Rows().at(0).at(0).value_or("0"));
  }

  std::unique_ptr<ScreenWorld> world_;
};

TEST_P(ReportWindowTest, ARunListsEachTickedClassWithTheFiguresItsRowsHold) {
  C().Command1->click();
  EXPECT_EQ(world_->BoxTexts(), std::vector<std::string>{"處理完成 "});

  ReportWindow* shown = world_->Window().ShownReportWindow();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->windowTitle().toStdString(), "執行報表 94/05");
  const QTableWidget& table = *shown->Table();
  EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
  std::vector<std::string> heads;
  for (int c = 0; c < table.columnCount(); ++c) heads.push_back(table.horizontalHeaderItem(c)->text().toStdString());
  // The headings are compared in order, which also fixes the number of columns that the cell
  // comparisons below cover.
  EXPECT_EQ(heads, ReportTableHeads());

  // The window shows the rows the batch prints, of the report the run made.
  const std::vector<std::vector<std::string>> cells = TableCells(table);
  EXPECT_EQ(cells, CoreCells(shown->Report()));
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0][0], "B1");
  EXPECT_EQ(cells[1][0], "B2");
  EXPECT_EQ(cells[2][0], "合計");
  EXPECT_EQ(cells[0][1], "完成");
  EXPECT_EQ(cells[1][1], "完成");
  // And those figures are the rows': the month's receivable of each class.
  const Money b1 = Receivable("B1");
  const Money b2 = Receivable("B2");
  EXPECT_GT(b2, b1);  // the balance B2 carried
  // The left figure is 0 because no May rows were seeded: the run creates the whole receivable.
  EXPECT_EQ(cells[0][4], "0 → " + b1.ToGroupedText());
  EXPECT_EQ(cells[1][4], "0 → " + b2.ToGroupedText());
  EXPECT_EQ(After(cells[2][4]), (b1 + b2).ToGroupedText());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: one
  // student carried, owing 1,500. The rest of the cell is left open.
  EXPECT_EQ(After(cells[1][5]).rfind("1（欠 1,500", 0), 0u) << cells[1][5];
  // B3 has the same fee and new students as B1 but was not ticked, so a run that ignored the ticks
  // would show up here.
  EXPECT_EQ(Receivable("B3"), Money());

  EXPECT_EQ(Status(), "處理完成：2 班，應收 " + (b1 + b2).ToGroupedText());
  // What its CSV file carries about the run besides the figures.
  const RunHeading& heading = shown->Report().heading;
  EXPECT_EQ(heading.branch, "01");
  EXPECT_EQ(heading.feeYm, "200505");
  EXPECT_EQ(heading.userId, world_->Context().UserId);
  EXPECT_EQ(heading.programVersion, ProgramVersion());
  ASSERT_TRUE(world_->Window().LastReport().has_value());
  EXPECT_FALSE(world_->Window().LastReport()->dryRun);
}

TEST_P(ReportWindowTest, APreviewWritesNothingAndShowsWhatTheRunWillWrite) {
  // The whole dump is compared, not just the fee tables, so a write to any dumped table fails the
  // test.
  const std::vector<std::string> before = world_->Dump();
  Button("Toolbar1_Query")->trigger();
  EXPECT_EQ(world_->Dump(), before);
  EXPECT_TRUE(world_->BoxTexts().empty());
  EXPECT_FALSE(world_->Window().IsRunning());

  // A QPointer turns null when its window is destroyed. The end of the test uses that to see the
  // preview go; a plain pointer would dangle.
  QPointer<ReportWindow> preview = world_->Window().ShownReportWindow();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_EQ(preview->windowTitle().toStdString(), "試算報表 94/05（預覽，未寫入資料）");
  EXPECT_NE(preview->Heading()->text().toStdString().find("試算未寫入任何資料"), std::string::npos);
  const std::vector<std::vector<std::string>> previewed = TableCells(*preview->Table());
  ASSERT_EQ(previewed.size(), 3u);
  EXPECT_EQ(previewed[0][1], "試算完成");
  EXPECT_EQ(previewed[1][1], "試算完成");
  // The text is copied now because the run below replaces it in the same panel.
  const std::string status = Status();

  // The run itself then writes the figures the preview showed.
  C().Command1->click();
  const std::vector<std::vector<std::string>> run = TableCells(*world_->Window().ShownReportWindow()->Table());
  ASSERT_EQ(run.size(), previewed.size());
  for (size_t r = 0; r < run.size(); ++r) {
    for (size_t c = 0; c < run[r].size(); ++c) {
      if (c == 1) continue;  // "完成" where the preview said "試算完成"
      EXPECT_EQ(run[r][c], previewed[r][c]) << "row " << r << " column " << c;
    }
  }
  const std::string total = (Receivable("B1") + Receivable("B2")).ToGroupedText();
  EXPECT_EQ(previewed[2][4], "0 → " + total);
  EXPECT_EQ(status, "試算完成：2 班，應收 0 → " + total + "（未寫入）");
  // The run's report took the preview's place.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // A window given to deleteLater lives until its deferred-delete event is handled. No event loop
  // runs here, so those events are sent by hand before the pointer is checked.
  EXPECT_TRUE(preview.isNull());
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, ReportWindowTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

// Printing, the CSV file and the checks before a preview, on SQLite.
class ReportFilesTest : public ::testing::Test {
 protected:
  // Only row 1, B1, is ticked here. A test that needs B2 clicks row 2 itself, and one that needs
  // no class clicks row 1 again.
  void SetUp() override {
    AddBilledClasses(world_);
    world_.OpenWindow();
    C().txtFEE_YM->setText("94/05");
    ClickRow(*C().grdTQ47150, 1);
  }
  const ScreenControls& C() { return world_.Controls(); }
  QAction* Button(const char* name) { return world_.Window().findChild<QAction*>(QString::fromLatin1(name)); }
  std::string Path(const std::string& name) { return (world_.Folder().Path() / name).string(); }

  ScreenWorld world_;
};

TEST_F(ReportFilesTest, PrintingWithoutAReportSaysSo) {
  Button("Toolbar1_Print")->trigger();
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  EXPECT_EQ(world_.Host().boxes[0].caption, "注意");
  EXPECT_EQ(world_.Host().boxes[0].text, "尚無執行報表可以列印：請先按[開始轉檔]轉檔，或按[查詢]試算。");
  // No ask was counted, so the missing report is noticed before a file is asked for.
  EXPECT_EQ(world_.ReportAnswers().printAsks, 0);
}

TEST_F(ReportFilesTest, TheLastReportPrintsToAPdfFileFromTheToolbarAndFromItsWindow) {
  C().Command1->click();
  // The run leaves its own closing box; without dropping it, the checks for no boxes below would
  // fail.
  world_.ForgetBoxes();
  const std::vector<std::string> pdfs = {Path("toolbar.pdf"), Path("window.pdf")};
  world_.ReportAnswers().pdfPath = pdfs[0];
  Button("Toolbar1_Print")->trigger();
  world_.ReportAnswers().pdfPath = pdfs[1];
  world_.Window().ShownReportWindow()->PrintButton()->click();
  EXPECT_EQ(world_.ReportAnswers().printAsks, 2);
  // A PDF file begins with these five bytes. A missing file reads as empty and fails here with its
  // path in the message.
  for (const std::string& pdf : pdfs) EXPECT_EQ(FileBytes(pdf).substr(0, 5), "%PDF-") << pdf;
  EXPECT_TRUE(world_.Host().boxes.empty());

  // Cancelled: nothing is printed and nothing is said.
  world_.ReportAnswers().pdfPath.clear();
  Button("Toolbar1_Print")->trigger();
  EXPECT_EQ(world_.ReportAnswers().printAsks, 3);
  EXPECT_TRUE(world_.Host().boxes.empty());

  // A file that cannot be written is named.
  world_.ReportAnswers().pdfPath = Path("no-such-folder/report.pdf");
  Button("Toolbar1_Print")->trigger();
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  EXPECT_NE(world_.Host().boxes[0].text.find("無法列印報表"), std::string::npos);
  EXPECT_NE(world_.Host().boxes[0].text.find("no-such-folder/report.pdf"), std::string::npos);
}

TEST_F(ReportFilesTest, SavingWritesTheReportsCsvWithItsByteOrderMark) {
  Button("Toolbar1_Query")->trigger();
  ReportWindow& shown = *world_.Window().ShownReportWindow();
  world_.ReportAnswers().csvPath = Path("報表.csv");
  shown.SaveCsvButton()->click();
  EXPECT_EQ(world_.ReportAnswers().csvNameOffered, "試算報表_9405.csv");
  const std::string csv = FileBytes(Path("報表.csv"));
  EXPECT_EQ(csv.substr(0, 3), kByteOrderMark);
  EXPECT_EQ(csv, ReportCsv(shown.Report()));
  // The line end in front ties the match to the start of a record. The record has both a fixed
  // code, DONE, and the text shown in the window, which for a preview differs from a run's.
  EXPECT_NE(csv.find("\r\nB1,DONE,試算完成,"), std::string::npos) << csv;
  EXPECT_TRUE(world_.Host().boxes.empty());

  // An empty path stands for a cancelled dialog: the ask is counted, giving 2, but no box appears.
  world_.ReportAnswers().csvPath.clear();
  shown.SaveCsvButton()->click();
  EXPECT_EQ(world_.ReportAnswers().csvAsks, 2);
  EXPECT_TRUE(world_.Host().boxes.empty());

  world_.ReportAnswers().csvPath = Path("no-such-folder/報表.csv");
  shown.SaveCsvButton()->click();
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  EXPECT_EQ(world_.Host().boxes[0].caption, "注意");
  EXPECT_NE(world_.Host().boxes[0].text.find("無法寫入檔案"), std::string::npos);
  // A failed save must not create the missing folder on its way.
  EXPECT_FALSE(std::filesystem::exists(Path("no-such-folder")));
}

TEST_F(ReportFilesTest, AFailedClassStandsInTheReportWithItsReason) {
  ClickRow(*C().grdTQ47150, 2);
  // Only B2 is made to fail; B1 still goes through the real transfer, so the report mixes a
  // finished and a failed class. B2 is the second ticked class and so stands in table row 1.
  world_.Window().SetClassRunner([](DataAccess& data, const FeeRunRequest& request) {
    if (request.ClassNo == "B2") return ClassRunOutcome{.failedStep = "結轉前月餘額", .reason = "資料庫拒絕了寫入"};
    return RunClassFeeTransfer(data, request);
  });
  C().Command1->click();
  ReportWindow* shown = world_.Window().ShownReportWindow();
  ASSERT_NE(shown, nullptr);
  const QTableWidgetItem& outcome = *shown->Table()->item(1, 1);
  EXPECT_EQ(outcome.text().toStdString(), "失敗");
  // The tooltip joins the failed step and the reason with a full-width comma, and the label below
  // repeats that text after the class.
  EXPECT_EQ(outcome.toolTip().toStdString(), "結轉前月餘額，資料庫拒絕了寫入");
  const auto* failures = shown->findChild<QLabel*>("lblFailed");
  ASSERT_NE(failures, nullptr);
  EXPECT_NE(failures->text().toStdString().find("班級 B2：結轉前月餘額，資料庫拒絕了寫入"), std::string::npos);
  EXPECT_EQ(world_.Window().findChild<QLabel*>("stbStatus_Panel1")->text().toStdString(),
            "轉檔未完成：1 個班級失敗");
}

// The preview asks what "開始轉檔" asks before anything runs.
struct PreviewCheckCase {
  const char* name;
  const char* month;
  // False means that the test takes back the tick that SetUp made.
  bool ticked;
  const char* box;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const PreviewCheckCase& check, std::ostream* out) { *out << check.name; }

// ReportFilesTest is a plain fixture, so the parameter comes from the second base, which TEST_P
// needs for GetParam().
class PreviewCheckTest : public ReportFilesTest, public ::testing::WithParamInterface<PreviewCheckCase> {};

TEST_P(PreviewCheckTest, NothingRunsAndTheBoxSaysWhy) {
  // A click toggles the tick, so this second click on row 1 leaves no class ticked.
  if (!GetParam().ticked) ClickRow(*C().grdTQ47150, 1);
  C().txtFEE_YM->setText(QString::fromUtf8(GetParam().month));
  int runs = 0;
  world_.Window().SetClassRunner([&](DataAccess&, const FeeRunRequest&) {
    ++runs;
    return ClassRunOutcome{.done = true};
  });
  Button("Toolbar1_Query")->trigger();
  EXPECT_EQ(world_.BoxTexts(), std::vector<std::string>{GetParam().box});
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(world_.Window().ShownReportWindow(), nullptr);
  EXPECT_FALSE(world_.Window().IsRunning());
}

// Each case has one thing wrong: the three bad months keep the tick, and the unticked case has a
// good month. "9413" is refused for its month 13. The names become part of the test names, so they
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Checks, PreviewCheckTest,
                         ::testing::Values(PreviewCheckCase{"NoMonth", "", true, "請輸入處理年月!!"},
                                           PreviewCheckCase{"BlanksOnly", "   ", true, "請輸入處理年月!!"},
                                           PreviewCheckCase{"RefusedMonth", "9413", true, "年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）"},
                                           PreviewCheckCase{"NothingTicked", "94/05", false, "請勾選班級"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The status panel's texts, as the clerk reads them.
struct StatusCase {
  const char* name;
  bool dryRun;
  bool secondFails;
  const char* expected;
};

void PrintTo(const StatusCase& status, std::ostream* out) { *out << status.name; }

class RunEndStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Sums two made-up classes: 1,000,000 + 234,500 = 1,234,500 before and 1,005,500 + 234,500 =
// 1,240,000 after. A run tells the second figure, a preview both. With E9402 failed, the text
// gives the number of failed classes and no amounts.
TEST_P(RunEndStatusTest, TheTotalsOrTheFailedClassesAreTold) {
  RunReport report;
  report.dryRun = GetParam().dryRun;
  for (const auto& [cls, before, after] :
       {std::tuple{"E9401", 1'000'000, 1'005'500}, std::tuple{"E9402", 234'500, 234'500}}) {
    ClassReport c;
    c.outcome.classNo = cls;
    // The tuple holds a C string, so it is made a std::string to compare the text and not the
    // pointers.
    c.outcome.done = !(GetParam().secondFails && std::string(cls) == "E9402");
    c.before = MonthFigures{};
    c.before->receivable.sum = Money::FromWhole(before);
    // A failed class has figures from before but none after, so the status text must cope with an
    // empty after.
    if (c.outcome.done) {
      c.after = MonthFigures{};
      c.after->receivable.sum = Money::FromWhole(after);
    }
    report.classes.push_back(c);
  }
  EXPECT_EQ(RunEndStatus(report), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunEndStatusTest,
    ::testing::Values(StatusCase{"Run", false, false, "處理完成：2 班，應收 1,240,000"},
                      StatusCase{"Preview", true, false, "試算完成：2 班，應收 1,234,500 → 1,240,000（未寫入）"},
                      StatusCase{"RunWithAFailure", false, true, "轉檔未完成：1 個班級失敗"},
                      StatusCase{"PreviewWithAFailure", true, true, "試算未完成：1 個班級失敗"}),
    [](const auto& info) { return std::string(info.param.name); });

// The position is shown as given, 3 of 7, with nothing added to the number. The waiting text is
// the progress text with the reason put after a comma.
TEST(ProgressStatusTest, TheClassAtWorkIsNamedWithHowFarTheRunHasCome) {
  const ClassPosition at{.number = 3, .count = 7, .classNo = "E9401"};
  EXPECT_EQ(ProgressStatus(at), "正在處理... E9401（3/7）");
  EXPECT_EQ(WaitingStatus(at, "等待其他轉檔完成後處理"), "正在處理... E9401（3/7），等待其他轉檔完成後處理");
}

}  // namespace
}  // namespace tq::test
