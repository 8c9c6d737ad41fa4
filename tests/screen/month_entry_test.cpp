// The month box: tested and rewritten when the focus leaves it; Enter and
// the arrow keys move the focus; every key or mouse press clears the status
// panel.
#include <gtest/gtest.h>

#include <QLabel>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QTest>

#include "screen/class_grid.h"
#include "screen/grid_control.h"
#include "screen/qt_host.h"
#include "screen/status_panels.h"
#include "screen_world.h"

namespace tq::test {
namespace {

const std::string kFormatError = "年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）";

class MonthEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.AddClass("A9401", "低年級安親班", "20050301", "A");
    world_.OpenWindow();
    Month().setFocus();
    Settle();
  }
  const ScreenControls& C() { return world_.Controls(); }
  QLineEdit& Month() { return *C().txtFEE_YM; }
  QString Status() { return world_.Window().findChild<QLabel*>("stbStatus_Panel1")->text(); }
  // Types a month into the emptied box and leaves it with Tab.
  void TypeAndLeave(const QString& text) {
    Month().setFocus();
    Settle();
    Month().clear();
    QTest::keyClicks(&Month(), text);
    QTest::keyClick(&Month(), Qt::Key_Tab);
    Settle();
  }
  ScreenWorld world_;
};

struct MonthCase {
  const char* typed;
  const char* shown;  // nullptr: refused
};

void PrintTo(const MonthCase& month, std::ostream* out) {
  *out << month.typed << (month.shown ? std::string(" shows ") + month.shown : std::string(" is refused"));
}

class MonthCaseTest : public MonthEntryTest, public ::testing::WithParamInterface<MonthCase> {};

TEST_P(MonthCaseTest, LeavingTheBoxAcceptsOrRefusesTheMonth) {
  const MonthCase& month = GetParam();
  TypeAndLeave(QString::fromUtf8(month.typed));
  if (month.shown) {
    EXPECT_EQ(Month().text(), QString::fromUtf8(month.shown));
    EXPECT_TRUE(world_.Host().boxes.empty());
    EXPECT_FALSE(Month().hasFocus());
  } else {
    ASSERT_EQ(world_.Host().boxes.size(), 1u);
    EXPECT_EQ(world_.Host().boxes[0].text, kFormatError);
    EXPECT_EQ(world_.Host().boxes[0].caption, "注意");
    EXPECT_EQ(world_.Host().boxes[0].icon, MessageIcon::None);
    // The text stays as typed and the focus comes back into the box.
    EXPECT_EQ(Month().text(), QString::fromUtf8(month.typed));
    EXPECT_TRUE(Month().hasFocus());
  }
}

INSTANTIATE_TEST_SUITE_P(Months, MonthCaseTest,
                         ::testing::Values(MonthCase{"9405", "94/05"}, MonthCase{"09405", "94/05"},
                                           MonthCase{"10001", "100/01"}, MonthCase{"94/05", "94/05"},
                                           MonthCase{"9413", nullptr}, MonthCase{"9400", nullptr},
                                           MonthCase{"0005", nullptr}, MonthCase{"945", nullptr},
                                           MonthCase{"94/5", nullptr}, MonthCase{"200505", nullptr},
                                           MonthCase{"9405x", nullptr}, MonthCase{"94/05'", nullptr},
                                           MonthCase{"9405 ", "94/05"}, MonthCase{" 9405", "94/05"},
                                           MonthCase{"94/5 ", nullptr}, MonthCase{"   ", ""}));

TEST_F(MonthEntryTest, AnAcceptedMonthStaysAsItIsWhenTheBoxIsLeftAgain) {
  TypeAndLeave("9405");
  Month().setFocus();
  Settle();
  QTest::keyClick(&Month(), Qt::Key_Tab);
  Settle();
  EXPECT_EQ(Month().text(), "94/05");
  EXPECT_TRUE(world_.Host().boxes.empty());
}

TEST_F(MonthEntryTest, LeavingAnEmptyBoxSaysNothing) {
  TypeAndLeave("");
  EXPECT_TRUE(world_.Host().boxes.empty());
  EXPECT_TRUE(C().chkSFEE->hasFocus());
}

TEST_F(MonthEntryTest, TheRefusalRepeatsEachTimeTheFocusTriesToLeave) {
  TypeAndLeave("9413");
  QTest::keyClick(&Month(), Qt::Key_Tab);
  Settle();
  EXPECT_EQ(world_.Host().boxes.size(), 2u);
  EXPECT_TRUE(Month().hasFocus());
  // Emptying the box lets the focus go.
  Month().clear();
  QTest::keyClick(&Month(), Qt::Key_Tab);
  Settle();
  EXPECT_FALSE(Month().hasFocus());
  EXPECT_EQ(world_.Host().boxes.size(), 2u);
}

TEST_F(MonthEntryTest, EnterMovesToTheNextControlAndTheMonthIsRewritten) {
  QTest::keyClicks(&Month(), "9405");
  QTest::keyClick(&Month(), Qt::Key_Return);
  Settle();
  EXPECT_TRUE(C().chkSFEE->hasFocus());
  EXPECT_EQ(Month().text(), "94/05");
}

TEST_F(MonthEntryTest, TheArrowKeysMoveTheFocusAndNeverTheCaret) {
  QTest::keyClicks(&Month(), "9405");
  Month().setCursorPosition(2);
  QTest::keyClick(&Month(), Qt::Key_Down);
  Settle();
  EXPECT_TRUE(C().chkSFEE->hasFocus());
  EXPECT_EQ(Month().text(), "94/05");

  C().txtSFEE->setFocus();
  Settle();
  QTest::keyClick(C().txtSFEE, Qt::Key_Up);
  Settle();
  EXPECT_TRUE(C().chkSFEE->hasFocus());

  C().txtSFEE->setFocus();
  Settle();
  QTest::keyClick(C().txtSFEE, Qt::Key_Down);
  Settle();
  EXPECT_TRUE(C().cmdSELECT[0]->hasFocus());
  EXPECT_EQ(C().txtSFEE->text(), "*");

  // The up arrow from the month box goes to the control before it.
  Month().setFocus();
  Settle();
  Month().setCursorPosition(1);
  QTest::keyClick(&Month(), Qt::Key_Up);
  Settle();
  EXPECT_FALSE(Month().hasFocus());
  EXPECT_TRUE(C().Command1->hasFocus());
}

TEST_F(MonthEntryTest, GainingTheFocusSelectsTheWholeText) {
  TypeAndLeave("9405");
  QTest::keyClick(C().chkSFEE, Qt::Key_Tab, Qt::ShiftModifier);
  Settle();
  ASSERT_TRUE(Month().hasFocus());
  EXPECT_EQ(Month().selectedText(), "94/05");
  C().txtSFEE->setFocus();
  Settle();
  EXPECT_EQ(C().txtSFEE->selectedText(), "*");
}

TEST_F(MonthEntryTest, AnyKeyOrMousePressInTheBoxesClearsTheStatusPanel) {
  world_.Window().ReportStatus("處理完成 ");
  QTest::keyClick(&Month(), Qt::Key_Shift);
  EXPECT_EQ(Status(), "");
  world_.Window().ReportStatus("處理完成 ");
  QTest::mousePress(C().txtSFEE, Qt::LeftButton);
  QTest::mouseRelease(C().txtSFEE, Qt::LeftButton);
  EXPECT_EQ(Status(), "");
  world_.Window().ReportStatus("處理完成 ");
  QTest::keyClick(C().txtSFEE, Qt::Key_Left);
  EXPECT_EQ(Status(), "");
}

TEST_F(MonthEntryTest, TheMarkBoxTakesAnyOneCharacterUntested) {
  C().txtSFEE->setFocus();
  Settle();
  QTest::keyClicks(C().txtSFEE, "#x");
  QTest::keyClick(C().txtSFEE, Qt::Key_Tab);
  Settle();
  EXPECT_EQ(C().txtSFEE->text(), "#");
  EXPECT_TRUE(world_.Host().boxes.empty());
}

// A click on "開始轉檔" while a refused month is in the box: the refusal
// keeps the focus in the box and the click is not carried out.
TEST_F(MonthEntryTest, ARefusedMonthStopsTheClickThatLeftTheBox) {
  int runs = 0;
  world_.Window().SetClassRunner([&](DataAccess&, const FeeRunRequest&) {
    ++runs;
    return ClassRunOutcome{.done = true};
  });
  ClickRow(*C().grdTQ47150, 1);
  Month().setFocus();
  Settle();
  QTest::keyClicks(&Month(), "9413");
  QTest::mouseClick(C().Command1, Qt::LeftButton);
  Settle();
  EXPECT_EQ(runs, 0);
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  EXPECT_EQ(world_.Host().boxes[0].text, kFormatError);
  EXPECT_TRUE(Month().hasFocus());
  // A click on the grid is stopped the same way.
  QTest::mouseClick(C().grdTQ47150->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(*C().grdTQ47150, 1));
  Settle();
  EXPECT_EQ(C().grdTQ47150->TextMatrix(1, kClassGridMarkColumn), "v");
  EXPECT_EQ(world_.Host().boxes.size(), 2u);
}

}  // namespace
}  // namespace tq::test

namespace tq::test {
namespace {

// The same with the screen's own boxes, answered as they come up: the
// modal box in the middle of the focus change leaves no button half
// pressed and lets no click through.
TEST(MonthEntryRealBoxTest, ARefusedMonthWithTheScreensOwnBoxes) {
  ScreenWorld world;
  world.AddClass("A9401", "低年級安親班", "20050301", "A");
  QtHost host;
  frmTQ47150 window(world.Data(), host);
  host.SetWindow(&window);
  window.SetEndProcess([] {});
  int runs = 0;
  window.SetClassRunner([&](DataAccess&, const FeeRunRequest&) {
    ++runs;
    return ClassRunOutcome{.done = true};
  });
  window.Load();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::vector<QString> seen;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen.push_back(box->windowTitle() + "|" + box->text());
      box->accept();
    }
  });
  answer.start();

  const ScreenControls& c = window.Controls();
  c.txtFEE_YM->setFocus();
  Settle();
  QTest::keyClicks(c.txtFEE_YM, "9413");
  QTest::mouseClick(c.Command1, Qt::LeftButton);
  Settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], QString::fromUtf8("注意|年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）"));
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(c.Command1->isDown());
  // The window the box was over is active again, the focus in the month box.
  EXPECT_TRUE(QTest::qWaitFor([&] { return c.txtFEE_YM->hasFocus(); }, 60000));
  EXPECT_EQ(c.txtFEE_YM->text(), "9413");
}

}  // namespace
}  // namespace tq::test
