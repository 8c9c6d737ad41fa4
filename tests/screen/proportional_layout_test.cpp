// The proportional layout: every resize scales every control and every grid
// column from the last layout; nothing below the size at Load; the first
// layout adjusts for the display's twips per pixel.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTest>

#include "screen/class_grid.h"
#include "screen/grid_control.h"
#include "screen/proportional_layout.h"
#include "screen_world.h"

namespace tq::test {
namespace {

using Geometries = std::map<std::string, QRect>;

// Every placed control of the window, by name.
Geometries PlacedControls(frmTQ47150& window) {
  Geometries geometries;
  for (QWidget* control : window.findChildren<QWidget*>()) {
    // The name is the key of the map, so controls without one would all fall on the same entry.
    if (control->objectName().isEmpty()) continue;
    // A place with neither width nor height is taken as a control the layout was never given, such
    // as a child that a Qt widget makes for itself.
    if (window.Layout().PlaceOf(control).width == 0 && window.Layout().PlaceOf(control).height == 0) continue;
    // geometry() is in whole pixels relative to the control's parent, so a control inside a frame
    // is compared by its place in that frame.
    geometries[control->objectName().toStdString()] = control->geometry();
  }
  return geometries;
}

// A hidden column is given as 0, so that twice its width is still 0 and one comparison serves for
// shown and hidden columns alike.
std::vector<int> ColumnWidths(const GridControl& grid) {
  std::vector<int> widths;
  for (int col = 0; col < grid.Cols(); ++col) widths.push_back(grid.isColumnHidden(col) ? 0 : grid.columnWidth(col));
  return widths;
}

// Keeps the geometries, window size and column widths as they are right after loading; the tests
// compare every later layout with these.
class ProportionalLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.AddClass("A9401", "低年級安親班", "20050301", "A");
    world_.OpenWindow();
    loaded_ = PlacedControls(world_.Window());
    loadedSize_ = world_.Window().size();
    loadedColumns_ = ColumnWidths(*world_.Controls().grdTQ47150);
  }
  // Settle lets the resize reach the layout before anything is measured. The size is then checked,
  // since a minimum size could hold the window back and make the later figures meaningless.
  void ResizeTo(const QSize& size) {
    world_.Window().resize(size);
    Settle();
    ASSERT_EQ(world_.Window().size(), size);
  }
  ScreenWorld world_;
  Geometries loaded_;
  QSize loadedSize_;
  std::vector<int> loadedColumns_;
};

TEST_F(ProportionalLayoutTest, TheFirstLayoutOnFifteenTwipsPerPixelMovesNothing) {
  // Opening the window has already used up the first layout. At 15 twips per pixel its adjustment
  // is 15/15 = 1, so the places below are the ones set at Load.
  EXPECT_FALSE(world_.Window().Layout().FirstLayout());
  EXPECT_GT(loaded_.size(), 40u);
  EXPECT_EQ(loaded_.at("Frame1"), QRect(2, 130, 726, 389));
  EXPECT_EQ(loaded_.at("Command1"), QRect(606, 357, 88, 25));
}

TEST_F(ProportionalLayoutTest, TwiceTheSizeDoublesEveryControlAndColumn) {
  ResizeTo(loadedSize_ * 2);
  const Geometries doubled = PlacedControls(world_.Window());
  for (const auto& [name, before] : loaded_) {
    SCOPED_TRACE(name);
    const QRect after = doubled.at(name);
    // Places are rounded to whole pixels, so a doubled value may be one pixel off.
    EXPECT_NEAR(after.left(), 2 * before.left(), 1);
    EXPECT_NEAR(after.top(), 2 * before.top(), 1);
    // The widths of labels are left out of the doubling; their position and height are still
    // checked.
    if (name.rfind("Label", 0) != 0 && name != "lblFEE_YM") {
      EXPECT_NEAR(after.width(), 2 * before.width(), 1);
    }
    EXPECT_NEAR(after.height(), 2 * before.height(), 1);
  }
  const std::vector<int> columns = ColumnWidths(*world_.Controls().grdTQ47150);
  for (size_t col = 0; col < columns.size(); ++col) EXPECT_NEAR(columns[col], 2 * loadedColumns_[col], 1) << col;
  // Scaling must not bring the hidden kind column back: its width stays 0 both in pixels and in
  // the grid's own ColWidth.
  EXPECT_EQ(columns[kClassGridKindColumn], 0);
  EXPECT_EQ(world_.Controls().grdTQ47150->ColWidth(kClassGridKindColumn), 0.0);
  // Text sizes do not change; the status bar follows by its docking.
  EXPECT_DOUBLE_EQ(world_.Controls().Command1->font().pointSizeF(), 11.25);
  EXPECT_EQ(world_.Controls().stbStatus->width(), world_.Window().width());
  EXPECT_EQ(world_.Controls().stbStatus->height(), 23);
}

// The second step scales from the first one's result: 3/2 and then 4/3 make 2. The tolerance fails
// the test if rounding from each step added up.
TEST_F(ProportionalLayoutTest, GrowingInTwoStepsGivesWhatOneStepGives) {
  ResizeTo(QSize(loadedSize_.width() * 3 / 2, loadedSize_.height() * 3 / 2));
  ResizeTo(loadedSize_ * 2);
  const Geometries doubled = PlacedControls(world_.Window());
  for (const auto& [name, before] : loaded_) {
    SCOPED_TRACE(name);
    EXPECT_NEAR(doubled.at(name).left(), 2 * before.left(), 1);
    // QRect::bottom() is top + height - 1, so 1 is added to get the real edge: top 10 and height 5
    // give 14, edge 15, doubled 30. The edge may be 2 off because top and height are each rounded.
    EXPECT_NEAR(doubled.at(name).bottom() + 1, 2 * (before.bottom() + 1), 2);
  }
}

TEST_F(ProportionalLayoutTest, MaximisingAndRestoringReturnsEveryControlToItsPlace) {
  world_.Window().showMaximized();
  Settle();
  (void)QTest::qWaitFor([&] { return world_.Window().size() != loadedSize_; }, 60000);
  // The window system may resize later than the call, hence the wait above; its result is dropped
  // because this line decides.
  ASSERT_NE(world_.Window().size(), loadedSize_);
  EXPECT_NE(PlacedControls(world_.Window()).at("Frame1"), loaded_.at("Frame1"));
  world_.Window().showNormal();
  Settle();
  (void)QTest::qWaitFor([&] { return world_.Window().size() == loadedSize_; }, 60000);
  ASSERT_EQ(world_.Window().size(), loadedSize_);
  const Geometries restored = PlacedControls(world_.Window());
  // Exact equality, without a tolerance: scaling up and back must not shift a control by even one
  // pixel.
  for (const auto& [name, before] : loaded_) EXPECT_EQ(restored.at(name), before) << name;
  EXPECT_EQ(ColumnWidths(*world_.Controls().grdTQ47150), loadedColumns_);
}

TEST_F(ProportionalLayoutTest, BelowTheSizeAtLoadNothingMovesAndGrowingScalesFromTheLastLayout) {
  // The window itself goes no smaller than its size at Load; the layout's
  // own rule for a smaller window is tried with that limit lifted.
  world_.Window().setMinimumSize(0, 0);
  ResizeTo(loadedSize_ * 2);
  const Geometries doubled = PlacedControls(world_.Window());
  // Only the width is below the size at Load here, and further down only the height; either one is
  // enough to leave both directions unscaled.
  ResizeTo(QSize(loadedSize_.width() - 100, loadedSize_.height()));
  EXPECT_EQ(PlacedControls(world_.Window()), doubled);
  ResizeTo(QSize(loadedSize_.width() * 2, loadedSize_.height() - 50));
  EXPECT_EQ(PlacedControls(world_.Window()), doubled);
  // The reference is still the doubled size: back at it, nothing changes.
  ResizeTo(loadedSize_ * 2);
  EXPECT_EQ(PlacedControls(world_.Window()), doubled);
  // The size at Load itself is not below the limit, so this layout does run and halves everything
  // back to the loaded places.
  ResizeTo(loadedSize_);
  EXPECT_EQ(PlacedControls(world_.Window()), loaded_);
}

TEST_F(ProportionalLayoutTest, MinimisingAndRestoringChangesNothing) {
  world_.Window().showMinimized();
  Settle();
  world_.Window().showNormal();
  Settle();
  EXPECT_EQ(PlacedControls(world_.Window()), loaded_);
}

TEST_F(ProportionalLayoutTest, HiddenControlsAreScaledToo) {
  // Makes sure the case is a real one: picBrn has to be hidden while the window is resized.
  ASSERT_TRUE(world_.Controls().picBrn->isHidden());
  ResizeTo(loadedSize_ * 2);
  EXPECT_NEAR(world_.Controls().picBrn->width(), 2 * loaded_.at("picBrn").width(), 1);
  EXPECT_NEAR(world_.Controls().grdBrn->width(), 2 * loaded_.at("grdBrn").width(), 1);
  EXPECT_NEAR(world_.Controls().fraProg->height(), 2 * loaded_.at("fraProg").height(), 1);
}

// The layout on its own, on displays other than the one the tests run on.
class LayoutAloneTest : public ::testing::Test {
 protected:
  // The window is never shown and has no layout of its own, so a control moves only when a test
  // calls Place or ScaleFormControls. The children belong to window_ and are deleted with it;
  // layout_, declared last, is gone before them.
  void SetUp() override {
    window_.resize(600, 400);
    control_ = new QWidget(&window_);
    parked_ = new QWidget(&window_);
    grid_ = new GridControl(&window_);
    grid_->SetFormatString(QStringLiteral("^ab|<cdef"));
  }
  QWidget window_;
  QWidget* control_;
  QWidget* parked_;
  GridControl* grid_;
  ProportionalLayout layout_;
};

TEST_F(LayoutAloneTest, NothingHappensBeforeTheSizeIsRecorded) {
  // Without SetTwipsPerPixel the layout counts 15 twips to a pixel: 1500 becomes 100 and 3000
  // becomes 200.
  layout_.Place(control_, {1500, 1500, 3000, 1500});
  window_.resize(1200, 800);
  layout_.ScaleFormControls(window_);
  EXPECT_EQ(control_->geometry(), QRect(100, 100, 200, 100));
  EXPECT_EQ(layout_.ReferenceHeight(), 0);
}

// The first layout multiplies by 12/15 = 0.8, so 100 pixels become 80 and 200 become 160. The flag
// then drops, and doubling the window gives 160 and 320 with no second 0.8.
TEST_F(LayoutAloneTest, TheFirstLayoutOnTwelveTwipsPerPixelShrinksByFourFifths) {
  layout_.SetTwipsPerPixel(12, 12);
  layout_.Place(control_, {1200, 1200, 2400, 1200});
  ASSERT_EQ(control_->geometry(), QRect(100, 100, 200, 100));
  layout_.RecordFormSize(window_);
  // The reference size is kept in twips, not pixels: 400 pixels at 12 twips are 4800.
  EXPECT_EQ(layout_.ReferenceHeight(), 400 * 12);
  EXPECT_EQ(layout_.ReferenceWidth(), 600 * 12);
  EXPECT_TRUE(layout_.FirstLayout());
  layout_.ScaleFormControls(window_);
  EXPECT_FALSE(layout_.FirstLayout());
  EXPECT_EQ(control_->geometry(), QRect(80, 80, 160, 80));
  // Later layouts apply the change of size alone.
  window_.resize(1200, 800);
  layout_.ScaleFormControls(window_);
  EXPECT_EQ(control_->geometry(), QRect(160, 160, 320, 160));
}

TEST_F(LayoutAloneTest, AControlParkedFarToTheLeftStaysParked) {
  layout_.SetTwipsPerPixel(15, 15);
  layout_.Place(parked_, {-75000, 150, 1500, 150});
  layout_.Place(control_, {-15, 0, 1500, 150});
  layout_.RecordFormSize(window_);
  // Uses up the first layout, whose factor is 1 at 15 twips per pixel, so that the next call shows
  // the change of size alone.
  layout_.ScaleFormControls(window_);
  window_.resize(1500, 1000);
  layout_.ScaleFormControls(window_);
  // The window grows by 1500/600 = 2.5. The parked control keeps its left of -75000 while its
  // width still goes from 1500 to 3750; a control just one pixel off the edge scales as usual, -15
  // to -37.5. Places are kept as fractions, not rounded to pixels.
  EXPECT_DOUBLE_EQ(layout_.PlaceOf(parked_).left, -75000);
  EXPECT_DOUBLE_EQ(layout_.PlaceOf(parked_).width, 3750);
  EXPECT_DOUBLE_EQ(layout_.PlaceOf(control_).left, -37.5);
}

TEST_F(LayoutAloneTest, GridColumnsFollowTheHorizontalFactor) {
  layout_.SetTwipsPerPixel(15, 15);
  layout_.Place(grid_, {0, 0, 3000, 3000});
  // Read before the layout runs, as scaling replaces the widths.
  const double first = grid_->ColWidth(0);
  const double second = grid_->ColWidth(1);
  layout_.RecordFormSize(window_);
  // Only the width changes, 900/600 = 1.5, so the columns widen while the grid's height stays at
  // 3000/15 = 200 pixels.
  window_.resize(900, 400);
  layout_.ScaleFormControls(window_);
  EXPECT_DOUBLE_EQ(grid_->ColWidth(0), first * 1.5);
  EXPECT_DOUBLE_EQ(grid_->ColWidth(1), second * 1.5);
  EXPECT_EQ(grid_->height(), 200);
}

}  // namespace
}  // namespace tq::test
