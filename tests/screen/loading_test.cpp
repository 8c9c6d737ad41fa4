// Load fills the class grid with the branch's open classes and the
// class-kind boxes with their kinds, on both databases.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>

#include "data/db_error.h"
#include "screen/class_grid.h"
#include "screen/class_kind_box.h"
#include "screen/grid_control.h"
#include "screen_world.h"

namespace tq::test {
namespace {

// Checks what the window shows straight after loading, on each database kind. SetUp only builds
// the world; every test first stores its kinds and classes, or alters the context or tables, and
// then calls OpenWindow, because the load happens there. Row and ShownBoxes turn the grid and the
// visible kind boxes into plain strings, so whole rows are compared at once. Error boxes are
// collected by the world's host, where the tests count them.
class LoadingTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    world_ = std::make_unique<ScreenWorld>(GetParam());
  }
  ScreenWorld& World() { return *world_; }
  GridControl& Grid() { return *world_->Controls().grdTQ47150; }
  std::vector<std::string> Row(int row) {
    std::vector<std::string> cells;
    for (int col = 0; col < Grid().Cols(); ++col) cells.push_back(Grid().TextMatrix(row, col).toStdString());
    return cells;
  }
  std::vector<std::string> ShownBoxes() {
    std::vector<std::string> shown;
    // isHidden looks at the box's own hidden state, so the result does not depend on whether its
    // parents are on screen.
    for (ClassKindBox* box : world_->Controls().chkCLASS_KIND) {
      if (!box->isHidden()) shown.push_back(box->Tag().toStdString() + "=" + box->text().toStdString());
    }
    return shown;
  }
  std::unique_ptr<ScreenWorld> world_;
};

TEST_P(LoadingTest, GridListsTheOpenClassesNewestYearFirst) {
  World().AddClassKind("A", "安親班");
  World().AddClassKind("E", "英語班");
  World().AddClass("E9401", "兒童英語初級班", "20050301", "E", "94");
  World().AddClass("A9401", "低年級安親班", "20050301", "A", "94");
  World().AddClass("A9301", "中年級安親班", "20040901", "A", "93");
  World().AddClass("A10001", "百年安親班", "20110301", "A", "100");
  // This class differs from a listed one by its status 2, the next by its branch 02. Neither gets
  // a row, so four of the six classes remain and Rows() is 5 with the heading.
  World().AddClass("X9401", "已結束的班", "20050301", "A", "94", "2");
  World().AddClass("B9401", "別的分校", "20050301", "A", "94", "1", "02");
  World().OpenWindow();

  ASSERT_EQ(Grid().Rows(), 5);
  // Class years are texts: "94" sorts after "100" and "93".
  using Cells = std::vector<std::string>;
  // The cells are row number, mark, class number, name, start date, kind description and kind
  // code. Dates show the ROC year: 20050301 gives 2005 - 1911 = 94, hence 94/03/01.
  EXPECT_EQ(Row(1), (Cells{"1", "", "A9401", "低年級安親班", "94/03/01", "安親班", "A"}));
  // Same year as the row above: A9401 comes first although E9401 was stored first.
  EXPECT_EQ(Row(2), (Cells{"2", "", "E9401", "兒童英語初級班", "94/03/01", "英語班", "E"}));
  EXPECT_EQ(Row(3), (Cells{"3", "", "A9301", "中年級安親班", "93/09/01", "安親班", "A"}));
  EXPECT_EQ(Row(4), (Cells{"4", "", "A10001", "百年安親班", "100/03/01", "安親班", "A"}));
  EXPECT_EQ(ShownBoxes(), (std::vector<std::string>{"A=安親班", "E=英語班"}));
  EXPECT_EQ(World().Host().boxes.size(), 0u);

  // The mark column: red on the window colour, in every data row.
  for (int row = 1; row < Grid().Rows(); ++row) {
    EXPECT_EQ(Grid().CellTextColor(row, kClassGridMarkColumn), QColor(0xFF, 0, 0));
    // Compared with the grid's own palette, so the test holds under any colour theme.
    EXPECT_EQ(Grid().CellFill(row, kClassGridMarkColumn), Grid().palette().color(QPalette::Base));
  }
  EXPECT_EQ(Grid().Row(), 1);
  EXPECT_EQ(Grid().RowSel(), 1);
}

TEST_P(LoadingTest, TextsAreTrimmedAndOddValuesShowAsTheyRead) {
  World().AddClassKind("A", "安親班");
  World().AddClass("A9401  ", "  低年級安親班 ", "200", "A");
  // No kind N is stored, yet the class must still be listed. Its date with slashes shows in the
  // same form as one of eight digits.
  World().AddClass("N9401", "沒有說明的種類", "2005/03/01", "N");
  // Plain SQL, to store a real NULL as name and start date; both must read as empty cells.
  World().Admin().Execute(
      "INSERT INTO TQM02 (BRANCH, CLASS_KEY, CLASS_NO, CLASS_NAME_CHI, ST_DATE, CLASS_KIND, CLASS_YEAR, STATUS_CODE)"
      " VALUES ('01', 'Z9401', 'Z9401', NULL, NULL, 'A', '94', '1')");
  World().OpenWindow();

  ASSERT_EQ(Grid().Rows(), 4);
  using Cells = std::vector<std::string>;
  // A start date of fewer than five characters gives an empty cell.
  EXPECT_EQ(Row(1), (Cells{"1", "", "A9401", "低年級安親班", "", "安親班", "A"}));
  // A kind without a description: an empty cell, and a box without caption.
  EXPECT_EQ(Row(2), (Cells{"2", "", "N9401", "沒有說明的種類", "94/03/01", "", "N"}));
  EXPECT_EQ(Row(3), (Cells{"3", "", "Z9401", "", "", "安親班", "A"}));
  EXPECT_EQ(ShownBoxes(), (std::vector<std::string>{"A=安親班", "N="}));
}

TEST_P(LoadingTest, FourteenKindsGetBoxesAndLaterKindsOnlyTheGrid) {
  // Each kind has one class, since boxes appear only for kinds in the branch's grid. The zero in
  // K01 to K09 makes text order match number order.
  for (int kind = 1; kind <= 16; ++kind) {
    const std::string code = "K" + std::string(kind < 10 ? "0" : "") + std::to_string(kind);
    World().AddClassKind(code, "種類" + std::to_string(kind));
    World().AddClass("C" + code, "班" + std::to_string(kind), "20050301", code);
  }
  World().OpenWindow();

  EXPECT_EQ(Grid().Rows(), 17);
  const ClassKindBoxes& boxes = World().Controls().chkCLASS_KIND;
  // The array has more boxes than the load uses: those from index 14 on stay hidden.
  for (int i = 0; i < kClassKindBoxCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boxes[i]->isHidden(), i >= 14);
    if (i < 14) {
      // Box i holds kind i + 1, so index 9 carries K10.
      EXPECT_EQ(boxes[i]->Tag().toStdString(), "K" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1));
      EXPECT_EQ(boxes[i]->checkState(), Qt::Unchecked);
    }
  }
  EXPECT_EQ(Grid().TextMatrix(16, kClassGridKindColumn), "K16");
}

TEST_P(LoadingTest, AnEmptyBranchShowsOneEmptyRowAndNoBox) {
  World().AddClassKind("A", "安親班");
  // The only class belongs to branch 02, so kind A, though stored, gets no box.
  World().AddClass("A9401", "別的分校的班", "20050301", "A", "94", "1", "02");
  World().OpenWindow();

  ASSERT_EQ(Grid().Rows(), 2);
  for (int col = 0; col < Grid().Cols(); ++col) EXPECT_TRUE(Grid().TextMatrix(1, col).isEmpty()) << col;
  EXPECT_TRUE(ShownBoxes().empty());
  EXPECT_EQ(Grid().Row(), 1);
  EXPECT_TRUE(World().Host().boxes.empty());
}

TEST_P(LoadingTest, ABranchWithAQuoteCannotChangeTheQuery) {
  World().AddClassKind("A", "安親班");
  World().AddClass("A9401", "低年級安親班", "20050301", "A", "94", "1", "0'1");
  World().AddClass("B9401", "別的分校", "20050301", "A", "94", "1", "01");
  // Must be set before OpenWindow, which loads by this branch. Only the class stored under 0'1 may
  // show; B9401 in branch 01 shows that the condition still filters.
  World().Context().Branch = "0'1";
  World().OpenWindow();
  ASSERT_EQ(Grid().Rows(), 2);
  EXPECT_EQ(Grid().TextMatrix(1, kClassGridClassColumn), "A9401");
  EXPECT_TRUE(World().Host().boxes.empty());
}

TEST_P(LoadingTest, AFailingLoaderShowsTheSqlErrorBoxAndTheScreenStaysUsable) {
  // Dropped before the window opens, so the queries of the load itself fail.
  World().Admin().Execute("DROP TABLE TQC02");
  World().AddClass("A9401", "低年級安親班", "20050301", "A");
  World().OpenWindow();

  // Two boxes mean that loading goes on after the first failure instead of stopping there.
  ASSERT_EQ(World().Host().boxes.size(), 2u);
  for (const ShownBox& box : World().Host().boxes) {
    EXPECT_EQ(box.caption, "SQL 問題");
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_NE(box.text.find("TQC02"), std::string::npos) << box.text;
  }
  // After the failure the grid has the same single empty row as for a branch without classes.
  ASSERT_EQ(Grid().Rows(), 2);
  EXPECT_TRUE(Grid().TextMatrix(1, kClassGridClassColumn).isEmpty());
  EXPECT_TRUE(ShownBoxes().empty());
  EXPECT_TRUE(World().Window().isEnabled());
  EXPECT_TRUE(World().Controls().Frame1->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, LoadingTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace tq::test
