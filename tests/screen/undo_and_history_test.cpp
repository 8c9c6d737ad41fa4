// 撤銷轉檔 and 轉檔紀錄 of the 資料 menu, on a real database: the undo of
// the ticked classes' month is asked first, naming the month and the
// classes and what the undo's preview found it will take back; 否 takes
// nothing back, 是 leaves the school's tables as they were before the run;
// an undo with nothing left to take back is refused with nothing written;
// the record's window lists the run and the undo.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "screen/class_grid.h"
#include "screen/grid_control.h"
#include "screen/history_window.h"
#include "screen/report_window.h"
#include "screen_world.h"

namespace tq::test {
namespace {

class UndoAndHistoryTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    world_ = std::make_unique<ScreenWorld>(GetParam());
    world_->AddClass("A9401", "低年級安親班", "20050401", "A");
    world_->AddClass("A9402", "中年級安親班", "20050401", "A");
    Connection& db = world_->Admin();
    for (const std::string cls : {"A9401", "A9402"}) {
      db.Execute("INSERT INTO TQT01 (BRANCH,CLASS_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,FEE_YYMM) VALUES ('01','" + cls +
                 "','0001','A1','2',3000,'')");
      db.Execute("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES ('01','" + cls +
                 "','S1','0','20050401','20050401')");
    }
    // S1 owes 1000 of April and prepaid 500 for the classes A94.
    db.Execute("INSERT INTO TQM05 (BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,"
               "MONTH_PAY_AMT,ENTRY_ID,MODIFY_ID) VALUES ('01','A9401','200504','2','S1',3000,2000,3000,2000,'CLERK',"
               "'CLERK')");
    db.Execute("INSERT INTO TQM06 (BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN) VALUES "
               "('01','S1',NULL,500,'A94','N')");
    world_->OpenWindow();
    world_->Controls().txtFEE_YM->setText("94/05");
    ClickRow(*world_->Controls().grdTQ47150, 1);
    ClickRow(*world_->Controls().grdTQ47150, 2);
  }

  std::unique_ptr<ScreenWorld> world_;
};

TEST_P(UndoAndHistoryTest, TheUndoIsAskedFirstAndThenLeavesTheTablesAsBeforeTheRun) {
  const ScreenControls& c = world_->Controls();
  const std::vector<std::string> before = DumpSchoolTables(world_->Admin());
  c.Command1->click();
  ASSERT_EQ(world_->BoxTexts(), std::vector<std::string>{"處理完成 "});
  const std::vector<std::string> run = DumpSchoolTables(world_->Admin());
  ASSERT_NE(run, before);

  // The undo's preview writes nothing and is titled as an undo.
  world_->ForgetBoxes();
  c.mnuUndoPreview->trigger();
  EXPECT_TRUE(world_->Host().questions.empty());
  EXPECT_EQ(DumpSchoolTables(world_->Admin()), run);
  ASSERT_TRUE(world_->Window().LastReport());
  EXPECT_TRUE(world_->Window().LastReport()->undo && world_->Window().LastReport()->dryRun);
  EXPECT_EQ(ReportTitle(*world_->Window().LastReport()).toStdString(), "試算撤銷報表 94/05（預覽，未寫入資料）");

  // The question names the month, the classes and what will be taken back.
  world_->ForgetBoxes();
  world_->Host().answer = false;
  c.mnuUndo->trigger();
  ASSERT_EQ(world_->Host().questions.size(), 1u);
  const ShownBox& question = world_->Host().questions[0];
  EXPECT_EQ(question.caption, "注意");
  for (const char* named :
       {"94/05（民國 94 年 5 月）", "A9401、A9402",
        "將撤銷（撤銷前 → 撤銷後）：\n　本月費用明細 3 → 0 筆\n　上月結轉明細 1 → 0 筆\n　應收 3,500 → 0\n"
        "　沖銷預收款 1 → 0 筆（500 → 0）改回未沖銷"}) {
    EXPECT_NE(question.text.find(named), std::string::npos) << named << " in " << question.text;
  }
  EXPECT_TRUE(world_->BoxTexts().empty());
  EXPECT_EQ(DumpSchoolTables(world_->Admin()), run);

  world_->Host().answer = true;
  c.mnuUndo->trigger();
  EXPECT_EQ(world_->BoxTexts(), std::vector<std::string>{"撤銷完成 "});
  EXPECT_EQ(DumpSchoolTables(world_->Admin()), before);
  ASSERT_TRUE(world_->Window().LastReport());
  EXPECT_TRUE(world_->Window().LastReport()->undo);
  EXPECT_EQ(ReportTitle(*world_->Window().LastReport()).toStdString(), "撤銷報表 94/05");
  EXPECT_FALSE(world_->Window().IsRunning());

  // Nothing is left to take back: refused before anything is written or recorded.
  const std::string recorded = world_->Admin().Query("SELECT COUNT(*) FROM TQ_RUN_RECORD").Value(0).value_or("");
  world_->ForgetBoxes();
  const size_t asked = world_->Host().questions.size();
  c.mnuUndo->trigger();
  EXPECT_EQ(world_->Host().questions.size(), asked);
  ASSERT_EQ(world_->BoxTexts().size(), 1u);
  EXPECT_EQ(world_->BoxTexts()[0].rfind("沒有可撤銷的轉檔：班級 A9401、A9402 的 94/05", 0), 0u) << world_->BoxTexts()[0];
  EXPECT_EQ(world_->Admin().Query("SELECT COUNT(*) FROM TQ_RUN_RECORD").Value(0).value_or(""), recorded);

  // 轉檔紀錄: newest first, the undo of each class and then its run.
  c.mnuHistory->trigger();
  auto* history = world_->Window().findChild<HistoryWindow*>("frmRunHistory");
  ASSERT_NE(history, nullptr);
  QTableWidget& table = history->Table();
  // The undo's previews aside.
  std::vector<int> rows;
  for (int row = 0; row < table.rowCount(); ++row) {
    if (table.item(row, 2)->text() != QStringLiteral("撤銷試算")) rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 4u);
  const auto cell = [&](int row, int col) { return table.item(rows[row], col)->text().toStdString(); };
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(cell(row, 2), row < 2 ? "撤銷" : "轉檔");
    EXPECT_EQ(cell(row, 5), "94/05");
    EXPECT_EQ(cell(row, 6), "DEMO");
    EXPECT_EQ(cell(row, 8), "完成");
    EXPECT_FALSE(cell(row, 0).empty());
  }
  EXPECT_EQ(cell(3, 11).rfind("0 → ", 0), 0u) << cell(3, 11);
}

INSTANTIATE_TEST_SUITE_P(Databases, UndoAndHistoryTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace tq::test
