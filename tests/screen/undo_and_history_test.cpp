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
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "screen/class_grid.h"
#include "screen/grid_control.h"
#include "screen/history_window.h"
#include "screen/qt_text.h"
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

  // 轉檔紀錄: newest first, the undo and then the run, each with its
  // classes beneath; the undo's previews only when asked.
  c.mnuHistory->trigger();
  auto* history = world_->Window().findChild<HistoryWindow*>("frmRunHistory");
  ASSERT_NE(history, nullptr);
  QTreeWidget& tree = history->Tree();
  ASSERT_EQ(tree.topLevelItemCount(), 2);
  for (int top = 0; top < 2; ++top) {
    SCOPED_TRACE(top);
    const QTreeWidgetItem& shown = *tree.topLevelItem(top);
    EXPECT_EQ(S(shown.text(2)), top == 0 ? "撤銷" : "轉檔");
    EXPECT_EQ(S(shown.text(4)), "完成 2／勾選 2");
    EXPECT_EQ(S(shown.text(5)), "94/05（200505）");
    EXPECT_EQ(S(shown.text(6)), "DEMO");
    EXPECT_EQ(S(shown.text(8)), "DONE 完成");
    ASSERT_EQ(shown.childCount(), 2);
    EXPECT_EQ(S(shown.child(0)->text(4)), "A9401");
    EXPECT_EQ(S(shown.child(1)->text(4)), "A9402");
  }
  EXPECT_EQ(S(tree.topLevelItem(1)->child(0)->text(11)).rfind("0 → ", 0), 0u);
}

// The record's window chooses runs by month, class, kind, user and dates,
// hides previews unless asked, sorts, saves what it shows, and undoes the
// selected run through the menu's own question.
TEST_P(UndoAndHistoryTest, TheRecordWindowChoosesSortsSavesAndUndoesARun) {
  const ScreenControls& c = world_->Controls();
  const std::vector<std::string> before = DumpSchoolTables(world_->Admin());
  c.Command1->click();
  world_->Window().PreviewTicked();
  world_->ForgetBoxes();

  c.mnuHistory->trigger();
  auto* history = world_->Window().findChild<HistoryWindow*>("frmRunHistory");
  ASSERT_NE(history, nullptr);
  QTreeWidget& tree = history->Tree();
  const auto shownKinds = [&] {
    std::vector<std::string> kinds;
    for (int top = 0; top < tree.topLevelItemCount(); ++top) kinds.push_back(S(tree.topLevelItem(top)->text(2)));
    return kinds;
  };
  EXPECT_EQ(shownKinds(), std::vector<std::string>{"轉檔"});
  history->PreviewsShown().setChecked(true);
  EXPECT_EQ(shownKinds(), (std::vector<std::string>{"試算", "轉檔"}));
  // Sorted by kind, either way.
  tree.sortByColumn(2, Qt::AscendingOrder);
  const std::vector<std::string> ascending = shownKinds();
  tree.sortByColumn(2, Qt::DescendingOrder);
  std::vector<std::string> descending = shownKinds();
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(ascending, descending);

  struct Chosen {
    QLineEdit* field;
    std::string typed;
    size_t runs;
  };
  const std::string today = S(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  const std::string tomorrow = S(QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
  for (const Chosen& chosen : {Chosen{&history->MonthFilter(), "9406", 0}, Chosen{&history->MonthFilter(), "9405", 2},
                               Chosen{&history->ClassFilter(), "A9402", 2}, Chosen{&history->UserFilter(), "OTHER", 0},
                               Chosen{&history->SinceFilter(), tomorrow, 0}, Chosen{&history->UntilFilter(), today, 2}}) {
    SCOPED_TRACE(chosen.typed);
    chosen.field->setText(Q(chosen.typed));
    history->Reload();
    EXPECT_EQ(static_cast<size_t>(tree.topLevelItemCount()), chosen.runs);
    chosen.field->clear();
  }
  history->ClassFilter().setText(QStringLiteral("A9402"));
  history->Reload();
  EXPECT_EQ(S(tree.topLevelItem(0)->text(4)), "完成 1／勾選 1");
  history->ClassFilter().clear();
  history->KindFilter().setCurrentIndex(history->KindFilter().findData(QStringLiteral("UNDO")));
  history->Reload();
  EXPECT_EQ(tree.topLevelItemCount(), 0);
  history->KindFilter().setCurrentIndex(0);
  // A date that is none is told, and the tree stays as it was.
  history->Reload();
  history->SinceFilter().setText(QStringLiteral("94/13/01"));
  history->Reload();
  EXPECT_EQ(tree.topLevelItemCount(), 2);
  ASSERT_EQ(world_->BoxTexts().size(), 1u);
  EXPECT_NE(world_->BoxTexts()[0].find("94/13/01"), std::string::npos);
  history->SinceFilter().clear();
  history->PreviewsShown().setChecked(false);

  // What is shown saves as CSV: the heads and a line a class.
  world_->ReportAnswers().csvPath = (world_->Folder().Path() / "record.csv").string();
  history->SaveCsv();
  std::ifstream saved(world_->ReportAnswers().csvPath, std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
  EXPECT_NE(csv.find(",RUN,轉檔,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find(",PREVIEW,"), std::string::npos) << csv;

  // 撤銷轉檔 of the selected run: the menu's question, then the month as
  // before the run, and the undo on record.
  world_->ForgetBoxes();
  world_->Host().questions.clear();
  world_->Host().answer = true;
  tree.setCurrentItem(tree.topLevelItem(0));
  history->UndoSelected();
  ASSERT_EQ(world_->Host().questions.size(), 1u);
  EXPECT_NE(world_->Host().questions[0].text.find("A9401、A9402"), std::string::npos);
  EXPECT_EQ(DumpSchoolTables(world_->Admin()), before);
  EXPECT_EQ(S(tree.topLevelItem(0)->text(2)), "撤銷");
}

INSTANTIATE_TEST_SUITE_P(Databases, UndoAndHistoryTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace tq::test
