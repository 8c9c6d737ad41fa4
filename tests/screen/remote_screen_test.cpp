// The screen of a branch without a database of its own, through a tier
// started with --no-raw-statements, which runs no client's SQL: start-up
// loads the window in one request, "查詢" previews the ticked classes at the
// tier and writes nothing, and "開始轉檔" runs them there.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "common/big5.h"
#include "remotetier/tier_process.h"
#include "screen/grid_control.h"
#include "screen/report_window.h"
#include "screen/screen_start.h"
#include "screen_world.h"
#include "tools/fee_rows.h"
#include "tools/tool_run.h"

namespace tq::test {
namespace {

class RemoteScreenTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    db_ = std::make_unique<TestDatabase>(GetParam(), folder_);
    std::vector<std::string> demo = {"--connect", db_->ConnectionString()};
    if (GetParam() == DatabaseKind::SQLite) demo = {(folder_.Path() / "test.db").string(), "--replace"};
    const ToolRun made = RunTool(TQ_DEMO_DB_EXE, folder_, demo);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string signing = folder_.Write("Report/Enc.rpt", Utf8ToBig5("學費Weights-0123\r\nkey-7\r\n")).string();
    tier_ = std::make_unique<TierProcess>(
        TierLaunch{.connect = db_->ConnectionString(), .signingFile = signing, .more = {"--no-raw-statements"}},
        folder_.Path() / "tier.log");
    folder_.Write("bin/connect.TXT", tier_->Address() + "\r\n");
  }
  QAction* Button(frmTQ47150& window, const char* name) {
    return window.findChild<QAction*>(QString::fromLatin1(name));
  }

  TempFolder folder_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TierProcess> tier_;
  ProgramContext context_;
  RecordingHost host_;
  DataAccess data_{context_, host_};
};

TEST_P(RemoteScreenTest, StartUpThePreviewAndTheRunGoThroughATierThatRunsNoClientsSql) {
  int status = -1;
  const std::unique_ptr<frmTQ47150> window =
      OpenScreen(context_, data_, host_, {(folder_.Path() / "bin").string() + "/", "DEMO X 01 Y"}, status);
  ASSERT_NE(window, nullptr) << (host_.boxes.empty() ? std::string() : host_.boxes[0].text);
  EXPECT_EQ(status, 0);
  const ScreenControls& c = window->Controls();
  ASSERT_GT(c.grdTQ47150->Rows(), 2);
  EXPECT_EQ(c.grdTQ47150->TextMatrix(1, 2), "A9401");
  // The connection test, the program right, the class grid and the class
  // kinds in one request.
  EXPECT_NE(tier_->Log().find("POST /read 200 read 4"), std::string::npos) << tier_->Log();

  c.txtFEE_YM->setText("94/05");
  ClickRow(*c.grdTQ47150, 1);
  ClickRow(*c.grdTQ47150, 2);
  const std::vector<std::string> before = DumpTables(db_->Admin());
  Button(*window, "Toolbar1_Query")->trigger();
  std::vector<std::string> after = DumpTables(db_->Admin());
  // The program's own run-lock table, made on first use, aside.
  std::erase_if(after, [](const std::string& row) { return row.rfind("TQ_RUN_LOCK", 0) == 0; });
  EXPECT_EQ(after, before);
  ReportWindow* preview = window->ShownReportWindow();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->windowTitle().toStdString(), "試算報表 94/05（預覽，未寫入資料）");
  ASSERT_EQ(preview->Table()->rowCount(), 3);
  EXPECT_EQ(preview->Table()->item(0, 1)->text().toStdString(), "試算完成");
  EXPECT_EQ(preview->Table()->item(1, 1)->text().toStdString(), "試算完成");
  const std::string previewedTotal = preview->Table()->item(2, 4)->text().toStdString();

  c.Command1->click();
  ReportWindow* run = window->ShownReportWindow();
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->Table()->item(0, 1)->text().toStdString(), "完成");
  EXPECT_EQ(run->Table()->item(2, 4)->text().toStdString(), previewedTotal);
  EXPECT_NE(FeeRows(db_->Admin()).size(), 0u);
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].text, "處理完成 ");
  // The run keeps the window's rhythm between its two classes.
  EXPECT_FALSE(host_.pauses.empty());

  const std::string log = tier_->Log();
  EXPECT_NE(log.find("POST /run_classes 200 dry run 2 of 2 done"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /run_class 200 A9401 done"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, RemoteScreenTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace tq::test
