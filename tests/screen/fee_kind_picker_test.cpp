// The fee-kind picker: the branch's fee kinds listed afresh, the earlier
// choice restored, ticks by click, range, all and none, and the chosen
// codes and descriptions in code order; on both databases.
#include <gtest/gtest.h>

#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "screen/fee_kind_picker.h"
#include "screen/grid_control.h"
#include "screen_world.h"

namespace tq::test {
namespace {

// Drives the fee-kind picker through the real window, with a fresh world for each test and
// database kind. SetUp stores the fee kinds before the window opens. cmdSELECT[0] opens the list
// for the ADD boxes and cmdSELECT[1] for the DEL boxes; clicks, drags, keys or the all and none
// buttons then set marks in the list. Only cmdOk carries the marks into the boxes of the target
// that was opened. The plain tests after the fixture cover kinds without a code, an empty list and
// the query text.
class FeeKindPickerTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    world_ = std::make_unique<ScreenWorld>(GetParam());
    // Stored out of code order on purpose, so the expected order cannot come from the order of
    // insertion. The tests rely on the resulting rows: 1 is A1, 2 is B2, 3 is C1.
    world_->AddFeeKind("B2", "報名費", "1");
    world_->AddFeeKind("A1", "安親班月費", "2");
    world_->AddFeeKind("C1", "餐費", "3");
    world_->AddFeeKind("A1", "安親班月費", "2");  // the same kind twice is listed once
    world_->AddFeeKind("Z1", "預收款沖銷", "4");   // fee way 4 is not offered
    // D1 has an offered fee way, so only its branch 02 keeps it out of the list.
    world_->AddFeeKind("D1", "別的分校", "2", "02");
    world_->AddClass("A9401", "低年級安親班", "20050301", "A");
    world_->OpenWindow();
  }
  const ScreenControls& C() { return world_->Controls(); }
  GridControl& List() { return *C().grdBrn; }
  // The list as "code:mark" for every row.
  std::string ListState() {
    std::string state;
    // Row 0 is the heading, so a list without kinds gives an empty string.
    for (int row = 1; row < List().Rows(); ++row) {
      if (!state.empty()) state += " ";
      state += List().TextMatrix(row, kFeeKindCodeColumn).toStdString() + ":" +
               (List().TextMatrix(row, kFeeKindMarkColumn).isEmpty() ? "-" : "v");
    }
    return state;
  }
  // True only with all three frames enabled; one disabled frame is enough for false.
  bool FramesEnabled() { return C().Frame1->isEnabled() && C().Frame2->isEnabled() && C().Frame3->isEnabled(); }
  // A pointer, because the world is built in SetUp, after the database check.
  std::unique_ptr<ScreenWorld> world_;
};

TEST_P(FeeKindPickerTest, OpeningListsTheBranchsKindsInCodeOrderAndDisablesTheFrames) {
  C().cmdSELECT[0]->click();
  EXPECT_TRUE(C().picBrn->isVisible());
  EXPECT_FALSE(FramesEnabled());
  EXPECT_EQ(ListState(), "A1:- B2:- C1:-");
  EXPECT_EQ(List().TextMatrix(1, kFeeKindDescColumn), QString::fromUtf8("安親班月費"));
  EXPECT_TRUE(List().hasFocus());
  // The toolbars stay usable while picking.
  EXPECT_TRUE(C().Toolbar1->isEnabled());
  EXPECT_TRUE(C().Toolbar2->isEnabled());
}

TEST_P(FeeKindPickerTest, ChosenKindsComeOutInCodeOrderWhateverTheOrderOfTicking) {
  C().cmdSELECT[0]->click();
  ClickRow(List(), 2);  // B2
  ClickRow(List(), 1);  // A1
  C().cmdOk->click();
  EXPECT_EQ(C().txtADD_FEE_KIND->text(), "A1,B2");
  // Descriptions are joined with " , ", codes with a bare comma.
  EXPECT_EQ(C().txtADD_FEE_KIND_DESC->text(), QString::fromUtf8("安親班月費 , 報名費"));
  EXPECT_TRUE(C().txtDEL_FEE_KIND->text().isEmpty());
  EXPECT_TRUE(C().picBrn->isHidden());
  EXPECT_TRUE(FramesEnabled());

  // Reopening shows both ticked; removing B2 leaves A1 alone.
  C().cmdSELECT[0]->click();
  EXPECT_EQ(ListState(), "A1:v B2:v C1:-");
  ClickRow(List(), 2);
  C().cmdOk->click();
  EXPECT_EQ(C().txtADD_FEE_KIND->text(), "A1");
  EXPECT_EQ(C().txtADD_FEE_KIND_DESC->text(), QString::fromUtf8("安親班月費"));
}

TEST_P(FeeKindPickerTest, TheSpaceBarMarksTheCurrentRow) {
  C().cmdSELECT[0]->click();
  ASSERT_TRUE(List().hasFocus());
  // Row 1 is current after opening, so one Down reaches B2 in row 2.
  QTest::keyClick(&List(), Qt::Key_Down);
  QTest::keyClick(&List(), Qt::Key_Space);
  EXPECT_EQ(ListState(), "A1:- B2:v C1:-");
  QTest::keyClick(&List(), Qt::Key_Space);
  EXPECT_EQ(ListState(), "A1:- B2:- C1:-");
}

TEST_P(FeeKindPickerTest, CancelLeavesTheChosenKindsAsTheyWere) {
  C().cmdSELECT[1]->click();
  ClickRow(List(), 3);
  C().cmdOk->click();
  ASSERT_EQ(C().txtDEL_FEE_KIND->text(), "C1");
  C().cmdSELECT[1]->click();
  // All three rows are ticked here, so a box still reading C1 shows that cancelling discards the
  // marks.
  C().cmdAll->click();
  C().cmdCancel->click();
  EXPECT_EQ(C().txtDEL_FEE_KIND->text(), "C1");
  EXPECT_EQ(C().txtDEL_FEE_KIND_DESC->text(), QString::fromUtf8("餐費"));
  EXPECT_TRUE(C().picBrn->isHidden());
  EXPECT_TRUE(FramesEnabled());
}

TEST_P(FeeKindPickerTest, TheSameKindMayBeAddedAndDropped) {
  C().cmdSELECT[0]->click();
  ClickRow(List(), 1);
  C().cmdOk->click();
  C().cmdSELECT[1]->click();
  // A1 is already in the ADD box, yet nothing is ticked: each target restores its marks from its
  // own box.
  EXPECT_EQ(ListState(), "A1:- B2:- C1:-");
  ClickRow(List(), 1);
  C().cmdOk->click();
  EXPECT_EQ(C().txtADD_FEE_KIND->text(), "A1");
  EXPECT_EQ(C().txtDEL_FEE_KIND->text(), "A1");
}

TEST_P(FeeKindPickerTest, ACodeThatNoLongerExistsIsDroppedAtTheNextConfirmation) {
  // Set without the picker, which shows that marks are restored from the box's text. " B2 "
  // matches despite its spaces; Q9 has no row to tick, and confirming writes ticked rows only.
  C().txtADD_FEE_KIND->setText("A1,Q9, B2 ");
  C().cmdSELECT[0]->click();
  EXPECT_EQ(ListState(), "A1:v B2:v C1:-");
  C().cmdOk->click();
  EXPECT_EQ(C().txtADD_FEE_KIND->text(), "A1,B2");
}

TEST_P(FeeKindPickerTest, AllNoneAndADraggedRange) {
  C().cmdSELECT[0]->click();
  C().cmdAll->click();
  EXPECT_EQ(ListState(), "A1:v B2:v C1:v");
  C().cmdNo->click();
  EXPECT_EQ(ListState(), "A1:- B2:- C1:-");
  // Dragged upwards from row 3 to row 2: both ends are ticked, row 1 is not.
  DragRows(List(), 3, 2);
  EXPECT_EQ(ListState(), "A1:- B2:v C1:v");
  C().cmdAll->click();
  C().cmdOk->click();
  EXPECT_EQ(C().txtADD_FEE_KIND->text(), "A1,B2,C1");
  EXPECT_EQ(C().txtADD_FEE_KIND_DESC->text(), QString::fromUtf8("安親班月費 , 報名費 , 餐費"));
}

TEST_P(FeeKindPickerTest, TheListIsReadAfreshEachTime) {
  C().cmdSELECT[0]->click();
  C().cmdCancel->click();
  // A0 sorts before A1, so the new kind must push the others down a row when the list opens again.
  world_->AddFeeKind("A0", "新的費用", "1");
  C().cmdSELECT[0]->click();
  EXPECT_EQ(ListState(), "A0:- A1:- B2:- C1:-");
}

TEST_P(FeeKindPickerTest, AFailingListQueryShowsTheSqlErrorBoxAndTheScreenStaysInEditing) {
  // Dropped only once the window is open, so the single error box comes from the picker's query
  // and not from loading.
  world_->Admin().Execute("DROP TABLE TQC05");
  C().cmdSELECT[0]->click();
  ASSERT_EQ(world_->Host().boxes.size(), 1u);
  EXPECT_EQ(world_->Host().boxes[0].caption, "SQL 問題");
  EXPECT_NE(world_->Host().boxes[0].text.find("From TQC05"), std::string::npos);
  EXPECT_TRUE(C().picBrn->isHidden());
  EXPECT_TRUE(FramesEnabled());
}

// The generator's result becomes part of the test name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothDatabases, FeeKindPickerTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

// A kind without a code is never ticked by a click or a range, and an
// empty list confirms as nothing chosen.
TEST(FeeKindPickerRulesTest, RowsWithoutACodeAreNeverTicked) {
  ScreenWorld world;
  // Written as SQL so that FEE_KIND is a real NULL rather than an empty text.
  world.Admin().Execute(
      "INSERT INTO TQC05 (BRANCH, FEE_KIND, FEE_KIND_DESC, FEE_WAY) VALUES ('01', NULL, '沒有代碼', '2')");
  world.AddFeeKind("A1", "安親班月費");
  world.OpenWindow();
  const ScreenControls& c = world.Controls();
  c.cmdSELECT[0]->click();
  GridControl& list = *c.grdBrn;
  ASSERT_EQ(list.Rows(), 3);
  // Databases differ on whether NULL sorts first or last, so the row without a code is looked up.
  const int empty = list.TextMatrix(1, kFeeKindCodeColumn).isEmpty() ? 1 : 2;
  ClickRow(list, empty);
  EXPECT_TRUE(list.TextMatrix(empty, kFeeKindMarkColumn).isEmpty());
  DragRows(list, 1, 2);
  EXPECT_TRUE(list.TextMatrix(empty, kFeeKindMarkColumn).isEmpty());
  c.cmdOk->click();
  EXPECT_EQ(c.txtADD_FEE_KIND->text(), "A1");
}

TEST(FeeKindPickerRulesTest, AnEmptyListEmptiesTheTargetsBoxes) {
  ScreenWorld world;
  world.OpenWindow();
  const ScreenControls& c = world.Controls();
  // Filled beforehand, so that empty boxes at the end prove the confirmation cleared them.
  c.txtDEL_FEE_KIND->setText("A1");
  c.txtDEL_FEE_KIND_DESC->setText("安親班月費");
  c.cmdSELECT[1]->click();
  EXPECT_EQ(c.grdBrn->Rows(), 1);
  c.cmdOk->click();
  EXPECT_TRUE(c.txtDEL_FEE_KIND->text().isEmpty());
  EXPECT_TRUE(c.txtDEL_FEE_KIND_DESC->text().isEmpty());
}

TEST(FeeKindPickerRulesTest, TheQueryIsBuiltFromItsFragments) {
  // Compared to the letter, double spaces included, so a change to the spacing of any fragment
  // fails here.
  EXPECT_EQ(FeeKindListQuery("01"),
            "Select  distinct FEE_KIND, FEE_KIND_DESC  From TQC05  WHERE 1=1  and BRANCH = '01'  and FEE_WAY IN "
            "('1','2','3')  ORDER BY FEE_KIND");
  // A quote in the branch is doubled inside the SQL literal: 0'1 becomes '0''1'.
  EXPECT_NE(FeeKindListQuery("0'1").find(" and BRANCH = '0''1'  and FEE_WAY"), std::string::npos);
}

}  // namespace
}  // namespace tq::test
