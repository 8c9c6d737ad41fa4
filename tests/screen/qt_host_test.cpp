// The Qt host: boxes with the caption, the one OK button and the named
// icon; pauses during which timers keep ticking; pumping posted events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "screen/qt_host.h"

namespace tq::test {
namespace {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QString buttonText;
};

// Shows a box through the host and answers it once it is up.
SeenBox ShowAndAnswer(QtHost& host, std::string_view text, std::string_view caption, MessageIcon icon) {
  SeenBox seen;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = static_cast<int>(box->buttons().size());
    seen.buttonText = box->buttons().isEmpty() ? QString() : box->buttons().first()->text();
    box->accept();
  });
  answer.start();
  host.ShowMessage(text, caption, icon);
  return seen;
}

TEST(QtHostTest, ABoxHasItsCaptionOneOkButtonAndItsIcon) {
  QtHost host;
  const SeenBox notice = ShowAndAnswer(host, "處理完成 ", "注意", MessageIcon::None);
  EXPECT_EQ(notice.title, QString::fromUtf8("注意"));
  EXPECT_EQ(notice.text, QString::fromUtf8("處理完成 "));
  EXPECT_EQ(notice.icon, QMessageBox::NoIcon);
  EXPECT_EQ(notice.buttons, 1);

  const SeenBox error = ShowAndAnswer(host, "執行錯誤\r\rError Code:1", "SQL 問題", MessageIcon::Error);
  EXPECT_EQ(error.icon, QMessageBox::Critical);
  EXPECT_EQ(error.text, QString::fromUtf8("執行錯誤\n\nError Code:1"));
  EXPECT_EQ(ShowAndAnswer(host, "處理完成", "注意", MessageIcon::Information).icon, QMessageBox::Information);
  EXPECT_EQ(ShowAndAnswer(host, "x", "y", MessageIcon::Warning).icon, QMessageBox::Warning);
}

// Asks through the host and presses the button with `press` once the box is
// up; Enter alone when `press` is empty.
bool AskAndAnswer(QtHost& host, const QString& press, QStringList& buttons, QString& title) {
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    answer.stop();
    title = box->windowTitle();
    for (QAbstractButton* button : box->buttons()) {
      buttons << button->text();
      if (button->text() == press) button->click();
    }
    if (press.isEmpty()) box->defaultButton()->click();
  });
  answer.start();
  return host.AskYesNo("轉檔月份 01/01（民國 1 年 1 月）不在下列班級的轉檔月份內", "注意");
}

TEST(QtHostTest, AQuestionHasTheButtonsYesAndNoAndNoIsTheDefault) {
  QtHost host;
  QStringList buttons;
  QString title;
  EXPECT_TRUE(AskAndAnswer(host, QStringLiteral("是"), buttons, title));
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
  EXPECT_EQ(title, QStringLiteral("注意"));
  EXPECT_FALSE(AskAndAnswer(host, QStringLiteral("否"), buttons, title));
  EXPECT_FALSE(AskAndAnswer(host, QString(), buttons, title));
}

// Before the window is there, an error box of start-up offers the site's
// check; 檢查設定 runs it and shows its findings in a box of their own.
TEST(QtHostTest, AStartUpErrorBoxRunsTheSiteCheckFromItsButton) {
  QtHost host;
  int checks = 0;
  host.OfferSiteCheck([&checks] {
    ++checks;
    return SiteCheckShown{.text = "[錯誤] 無法開啟資料庫\r\r檢查完成：1 項有誤", .holds = false};
  });
  std::vector<SeenBox> seen;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    SeenBox shown{.title = box->windowTitle(), .text = box->text(), .icon = box->icon(),
                  .buttons = static_cast<int>(box->buttons().size()), .buttonText = {}};
    seen.push_back(shown);
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == QStringLiteral("檢查設定")) {
        button->click();
        return;
      }
    }
    box->accept();
  });
  answer.start();
  host.ShowMessage("連線失敗！", "檢查", MessageIcon::Error);
  answer.stop();
  EXPECT_EQ(checks, 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
  EXPECT_EQ(seen[0].buttons, 2);
  EXPECT_EQ(seen[1].title, QStringLiteral("檢查設定"));
  EXPECT_EQ(seen[1].text, QString::fromUtf8("[錯誤] 無法開啟資料庫\n\n檢查完成：1 項有誤"));
  EXPECT_EQ(seen[1].icon, QMessageBox::Warning);

  // Once the window is there, its 資料 menu has the check: no box offers it.
  QWidget window;
  host.SetWindow(&window);
  EXPECT_EQ(ShowAndAnswer(host, "x", "y", MessageIcon::Error).buttons, 1);
  EXPECT_EQ(checks, 1);
}

TEST(QtHostTest, ABoxInTheMiddleOfARunShowsTheNormalPointer) {
  QtHost host;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Qt::CursorShape during = Qt::WaitCursor;
  QTimer::singleShot(20, [&] {
    during = QApplication::overrideCursor()->shape();
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  host.ShowMessage("x", "注意", MessageIcon::None);
  EXPECT_EQ(during, Qt::ArrowCursor);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  QApplication::restoreOverrideCursor();
}

TEST(QtHostTest, TimersKeepTickingDuringAPause) {
  QtHost host;
  bool pausing = false;
  int ticksInPause = 0;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (pausing) ++ticksInPause;
  });
  timer.start();
  QElapsedTimer clock;
  clock.start();
  pausing = true;
  host.Pause(200);
  pausing = false;
  EXPECT_GE(clock.elapsed(), 190);
  // The timer falls due before the pause ends, so it ticks within it
  // however late the pause's event loop first runs; a sleep would let no
  // tick through.
  EXPECT_GE(ticksInPause, 1);
  host.Pause(0);
}

TEST(QtHostTest, PumpingLetsPostedEventsThrough) {
  QtHost host;
  bool delivered = false;
  QTimer::singleShot(0, [&] { delivered = true; });
  host.PumpMessages();
  EXPECT_TRUE(delivered);
}

TEST(QtHostTest, ProgramsThatCannotBeStartedGiveFalse) {
  QtHost host;
  EXPECT_FALSE(host.LaunchAndWait("/nonexistent/EXEFILE/TQ63820.EXE", "DEMO X 01 Y"));
  EXPECT_TRUE(host.LaunchAndWait("/bin/true", "DEMO X 01 Y"));
}

}  // namespace
}  // namespace tq::test
