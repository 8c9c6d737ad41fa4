// Ticking classes by click, by a dragged range, all or none, and by class
// kind; the kind boxes following the grid, grey included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "screen/class_grid.h"
#include "screen/class_kind_box.h"
#include "screen/grid_control.h"
#include "screen_world.h"

namespace tq::test {
namespace {

constexpr int kMark = kClassGridMarkColumn;

// A click on the box's square, where a clerk clicks.
void ClickBox(ClassKindBox& box) {
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box.height() / 2));
  Settle();
}

// Nine classes: kind A in rows 1, 4 and 7, kind B in 2, 5, 8, kind C in 3, 6, 9.
class ClassSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.AddClassKind("A", "安親班");
    world_.AddClassKind("B", "英語班");
    world_.AddClassKind("C", "數學班");
    const char* kinds = "ABC";
    for (int i = 1; i <= 9; ++i) {
      world_.AddClass("C0" + std::to_string(i), "班級" + std::to_string(i), "20050301", std::string(1, kinds[(i - 1) % 3]));
    }
    world_.OpenWindow();
  }
  GridControl& Grid() { return *world_.Controls().grdTQ47150; }
  ClassKindBox& Box(int i) { return *world_.Controls().chkCLASS_KIND[i]; }
  std::string BoxStates() {
    std::string states;
    for (int i = 0; i < 3; ++i) {
      const Qt::CheckState state = Box(i).checkState();
      states += state == Qt::Checked ? "1" : state == Qt::Unchecked ? "0" : "2";
    }
    return states;
  }
  ScreenWorld world_;
};

TEST_F(ClassSelectionTest, AClickTicksARowAndASecondClickRemovesTheTick) {
  ClickRow(Grid(), 2);
  EXPECT_EQ(Marks(Grid(), kMark), "-v-------");
  EXPECT_EQ(BoxStates(), "020");
  ClickRow(Grid(), 2, 4);
  EXPECT_EQ(Marks(Grid(), kMark), "---------");
  EXPECT_EQ(BoxStates(), "000");
}

TEST_F(ClassSelectionTest, AnyMouseButtonMarks) {
  QTest::mouseClick(Grid().viewport(), Qt::RightButton, Qt::NoModifier, RowPoint(Grid(), 3));
  EXPECT_EQ(Marks(Grid(), kMark), "--v------");
}

TEST_F(ClassSelectionTest, ADraggedRangeTicksEveryRowAndRemovesNone) {
  ClickRow(Grid(), 4);
  DragRows(Grid(), 3, 6);
  EXPECT_EQ(Marks(Grid(), kMark), "--vvvv---");
  EXPECT_EQ(Grid().Row(), 3);
  EXPECT_EQ(Grid().RowSel(), 6);
}

TEST_F(ClassSelectionTest, DraggingUpwardsGivesTheSameAsDownwards) {
  ClickRow(Grid(), 4);
  DragRows(Grid(), 6, 3);
  EXPECT_EQ(Marks(Grid(), kMark), "--vvvv---");
}

TEST_F(ClassSelectionTest, AShiftClickExtendsTheSelectionLikeADrag) {
  ClickRow(Grid(), 7);
  QTest::mouseClick(Grid().viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(Grid(), 9));
  EXPECT_EQ(Marks(Grid(), kMark), "------vvv");
}

TEST_F(ClassSelectionTest, AKindBoxFollowsTheTicksOfItsClasses) {
  ClickRow(Grid(), 2);
  EXPECT_EQ(Box(1).checkState(), Qt::PartiallyChecked);
  ClickRow(Grid(), 5);
  EXPECT_EQ(Box(1).checkState(), Qt::PartiallyChecked);
  ClickRow(Grid(), 8);
  EXPECT_EQ(Box(1).checkState(), Qt::Checked);
  for (int row : {2, 5, 8}) ClickRow(Grid(), row);
  EXPECT_EQ(Box(1).checkState(), Qt::Unchecked);
  EXPECT_EQ(BoxStates(), "000");
}

TEST_F(ClassSelectionTest, AKindBoxTicksAndClearsExactlyTheClassesOfItsKind) {
  ClickRow(Grid(), 3);
  Box(1).click();
  EXPECT_EQ(Box(1).checkState(), Qt::Checked);
  EXPECT_EQ(Marks(Grid(), kMark), "-vv-v--v-");
  Box(1).click();
  EXPECT_EQ(Box(1).checkState(), Qt::Unchecked);
  EXPECT_EQ(Marks(Grid(), kMark), "--v------");
  // The other boxes are not brought up to date by a box's click.
  EXPECT_EQ(Box(2).checkState(), Qt::PartiallyChecked);
}

TEST_F(ClassSelectionTest, AClickOnAGreyBoxTicksTheRestOfItsKind) {
  ClickRow(Grid(), 6);
  ASSERT_EQ(Box(2).checkState(), Qt::PartiallyChecked);
  ClickBox(Box(2));
  EXPECT_EQ(Box(2).checkState(), Qt::Checked);
  EXPECT_EQ(Marks(Grid(), kMark), "--v--v--v");
  // A click never turns a box grey.
  ClickBox(Box(2));
  EXPECT_EQ(Box(2).checkState(), Qt::Unchecked);
  ClickBox(Box(2));
  EXPECT_EQ(Box(2).checkState(), Qt::Checked);
}

TEST_F(ClassSelectionTest, TheFirstKindsBoxCannotBeClickedButFollowsTheGrid) {
  ClickBox(Box(0));
  EXPECT_EQ(Marks(Grid(), kMark), "---------");
  EXPECT_EQ(Box(0).checkState(), Qt::Unchecked);
  ClickRow(Grid(), 1);
  EXPECT_EQ(Box(0).checkState(), Qt::PartiallyChecked);
  ClickRow(Grid(), 4);
  ClickRow(Grid(), 7);
  EXPECT_EQ(Box(0).checkState(), Qt::Checked);
}

TEST_F(ClassSelectionTest, AllAndNoneReachEveryRowAndEveryBox) {
  world_.Controls().cmdSel_All->click();
  EXPECT_EQ(Marks(Grid(), kMark), "vvvvvvvvv");
  EXPECT_EQ(BoxStates(), "111");
  world_.Controls().cmdSel_None->click();
  EXPECT_EQ(Marks(Grid(), kMark), "---------");
  EXPECT_EQ(BoxStates(), "000");
}

TEST_F(ClassSelectionTest, AHeaderClickMarksNothing) {
  QTest::mouseClick(Grid().horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
  EXPECT_EQ(Marks(Grid(), kMark), "---------");
}

TEST_F(ClassSelectionTest, TheKeysMoveTheCurrentRowWithoutMarking) {
  ClickRow(Grid(), 2);
  QTest::keyClick(&Grid(), Qt::Key_Down);
  QTest::keyClick(&Grid(), Qt::Key_Down);
  EXPECT_EQ(Grid().Row(), 4);
  EXPECT_EQ(Grid().RowSel(), 4);
  EXPECT_EQ(Marks(Grid(), kMark), "-v-------");
}

TEST_F(ClassSelectionTest, TheSpaceBarMarksTheCurrentRowAsAClickDoes) {
  Grid().setFocus();
  QTest::keyClick(&Grid(), Qt::Key_Down);
  QTest::keyClick(&Grid(), Qt::Key_Space);
  EXPECT_EQ(Marks(Grid(), kMark), "-v-------");
  EXPECT_EQ(BoxStates(), "020");
  QTest::keyClick(&Grid(), Qt::Key_Space);
  EXPECT_EQ(Marks(Grid(), kMark), "---------");
  EXPECT_EQ(BoxStates(), "000");
  // Rows reached with Shift and the arrows are ticked together, as a drag
  // ticks them.
  QTest::keyClick(&Grid(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&Grid(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&Grid(), Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(Marks(Grid(), kMark), "-vvv-----");
  // A held space bar marks once, whatever its repeats.
  QTest::keyClick(&Grid(), Qt::Key_End);
  for (const bool autoRepeat : {false, true, true}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
    QApplication::sendEvent(&Grid(), &press);
  }
  EXPECT_EQ(Marks(Grid(), kMark), "-vvv----v");
}

// Kinds beyond the fourteenth have no box; their classes are ticked in the
// grid alone, and "全選" and "全不選" reach them.
TEST(ClassSelectionManyKindsTest, ClassesOfKindsWithoutABoxAreTickedInTheGrid) {
  ScreenWorld world;
  for (int kind = 1; kind <= 15; ++kind) {
    const std::string code = "K" + std::string(kind < 10 ? "0" : "") + std::to_string(kind);
    world.AddClassKind(code, "種類" + std::to_string(kind));
    world.AddClass("C" + code, "班" + std::to_string(kind), "20050301", code);
  }
  world.OpenWindow();
  GridControl& grid = *world.Controls().grdTQ47150;
  ClickRow(grid, 15);
  EXPECT_EQ(grid.TextMatrix(15, kMark), "v");
  ClickRow(grid, 15);
  EXPECT_EQ(grid.TextMatrix(15, kMark), "");
  world.Controls().cmdSel_All->click();
  EXPECT_EQ(Marks(grid, kMark), std::string(15, 'v'));
  EXPECT_TRUE(world.Controls().chkCLASS_KIND[14]->isHidden());
  world.Controls().cmdSel_None->click();
  EXPECT_EQ(Marks(grid, kMark), std::string(15, '-'));
}

// The one empty row of an empty grid holds no class: it is never ticked,
// so no run is ever asked for an empty class number.
TEST(ClassSelectionEmptyGridTest, TheEmptyRowCannotBeTicked) {
  ScreenWorld world;
  world.OpenWindow();
  GridControl& grid = *world.Controls().grdTQ47150;
  ASSERT_EQ(grid.Rows(), 2);
  ClickRow(grid, 1);
  EXPECT_EQ(grid.TextMatrix(1, kMark), "");
  world.Controls().cmdSel_All->click();
  EXPECT_EQ(grid.TextMatrix(1, kMark), "");
}

}  // namespace
}  // namespace tq::test
