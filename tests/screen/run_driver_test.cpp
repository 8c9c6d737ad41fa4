// The run of the ticked classes: the month test, the running state, one
// request per ticked class in grid order, the status texts, the closing
// message; and classes whose run fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QStatusBar>
#include <QTimer>
#include <stdexcept>

#include "common/host.h"
#include "data/db_error.h"
#include "screen/class_grid.h"
#include "screen/grid_control.h"
#include "screen/run_driver.h"
#include "screen_world.h"

namespace tq::test {
namespace {

// Ticks rows and clicks Command1 as a clerk would, while a substitute class runner stands in for
// the work of a class and reports back what it sees. What holds only during a run is recorded from
// inside that runner, because the click returns after the run is over. A test fills the boxes,
// ticks rows, puts an outcome for a class into the fixture's map or installs a runner of its own,
// and clicks. Then it compares the recorded calls, the boxes kept by the host, the status panel
// and the editing state.
struct RunCall {
  FeeRunRequest request;
  std::string status;     // the status panel while the class ran
  bool windowUsable;      // any control, toolbar or menu could be reached
  bool statusBarEnabled;  // the status bar is drawn as readable, not greyed
  bool progressShown;
  bool timerActive;
  bool busyPointer;
};

class RunDriverTest : public ::testing::Test {
 protected:
  // Row n of the grid holds class C0n, so the row numbers given to Tick read directly as class
  // numbers.
  void SetUp() override {
    for (int i = 1; i <= 9; ++i) world_.AddClass("C0" + std::to_string(i), "班級" + std::to_string(i), "20050301", "A");
    world_.OpenWindow();
    world_.Window().SetClassRunner([this](DataAccess&, const FeeRunRequest& request) {
      frmTQ47150& window = world_.Window();
      // The snapshot is stored before the outcome is chosen, so a class whose outcome throws still
      // counts as called.
      calls_.push_back({request, Status(), Usable(), StatusBarEnabled(), window.Controls().fraProg->isVisible(),
                        window.Controls().Timer1->isActive(), QApplication::overrideCursor() != nullptr});
      // The count comes first because operator[] would insert an empty function for a class that
      // is not listed, and calling that throws std::bad_function_call.
      if (outcomes_.count(request.ClassNo)) return outcomes_[request.ClassNo](request);
      return ClassRunOutcome{.done = true};
    });
  }
  const ScreenControls& C() { return world_.Controls(); }
  std::string Status() { return world_.Window().findChild<QLabel*>("stbStatus_Panel1")->text().toStdString(); }
  bool Usable() {
    frmTQ47150& window = world_.Window();
    for (QWidget* control : std::initializer_list<QWidget*>{C().txtFEE_YM, C().grdTQ47150, C().Command1, C().Toolbar1,
                                                            C().Toolbar2, window.menuBar()}) {
      // One enabled control is enough for true. isEnabled is also false when a parent widget is
      // disabled, so this holds whether the window greys the controls singly or through their
      // parent.
      if (control->isEnabled()) return true;
    }
    return false;
  }
  bool StatusBarEnabled() {
    return C().stbStatus->isEnabled() && world_.Window().findChild<QLabel*>("stbStatus_Panel1")->isEnabled();
  }
  void Tick(std::initializer_list<int> rows) {
    for (int row : rows) ClickRow(*C().grdTQ47150, row);
  }
  // The same state is expected after a run that finished, failed or was stopped and after one that
  // never began, so a test on any of these paths can end with it.
  void ExpectEditingState() {
    EXPECT_TRUE(world_.Window().isEnabled());
    EXPECT_TRUE(C().Command1->isEnabled());
    EXPECT_TRUE(world_.Window().menuBar()->isEnabled());
    EXPECT_TRUE(C().fraProg->isHidden());
    EXPECT_FALSE(C().Timer1->isActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(world_.Window().IsRunning());
  }

  ScreenWorld world_;
  std::vector<RunCall> calls_;
  // Keyed by class number and filled before the click; a class without an entry reports done.
  std::map<std::string, std::function<ClassRunOutcome(const FeeRunRequest&)>> outcomes_;
};

TEST_F(RunDriverTest, AnEmptyMonthOnlySaysSo) {
  Tick({2});
  // The row is ticked, so only the month is lacking. The status is set beforehand so that finding
  // it unchanged proves the refused run did not touch the panel.
  world_.Window().ReportStatus("挑選");
  C().Command1->click();
  ASSERT_EQ(world_.BoxTexts(), std::vector<std::string>{"請輸入處理年月!!"});
  EXPECT_EQ(world_.Host().boxes[0].caption, "注意");
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(Status(), "挑選");
  EXPECT_TRUE(C().txtFEE_YM->hasFocus());
  ExpectEditingState();
}

TEST_F(RunDriverTest, ThreeTickedClassesRunInGridOrderAndCloseWithDone) {
  C().txtFEE_YM->setText("94/05");
  C().txtADD_FEE_KIND->setText("A1,B2");
  C().txtDEL_FEE_KIND->setText("C1");
  C().chkSFEE->setChecked(true);
  // Clicked out of order on purpose: the calls must still come as C02, C05, C09, the order of the
  // grid.
  Tick({9, 2, 5});
  C().Command1->click();

  // An ASSERT, because the loop below indexes the three names by the number of calls and a fourth
  // call would read past them.
  ASSERT_EQ(calls_.size(), 3u);
  const char* classes[] = {"C02", "C05", "C09"};
  for (size_t i = 0; i < calls_.size(); ++i) {
    SCOPED_TRACE(i);
    const FeeRunRequest& request = calls_[i].request;
    EXPECT_EQ(request.Branch, "01");
    EXPECT_EQ(request.ClassNo, classes[i]);
    EXPECT_EQ(request.FeeYmText, "94/05");
    EXPECT_EQ(request.AddFeeKind, "A1,B2");
    EXPECT_EQ(request.DelFeeKind, "C1");
    EXPECT_EQ(request.StudNo, "");
    // Only the check box was set above, so this mark is the text the window itself holds in the
    // box beside it.
    EXPECT_EQ(request.SFeeMark, "*");
    // For i = 1 this is "正在處理... C05（2/3）": the place among the ticked classes, not the row in the
    // grid.
    EXPECT_EQ(calls_[i].status, std::string("正在處理... ") + classes[i] + "（" + std::to_string(i + 1) + "/3）");
    EXPECT_FALSE(calls_[i].windowUsable);
    EXPECT_TRUE(calls_[i].statusBarEnabled);
    EXPECT_TRUE(calls_[i].progressShown);
    EXPECT_TRUE(calls_[i].timerActive);
    EXPECT_TRUE(calls_[i].busyPointer);
  }
  // The whole list is compared, so this also proves that no second box appeared. The space at the
  // end belongs to the text.
  ASSERT_EQ(world_.BoxTexts(), std::vector<std::string>{"處理完成 "});
  EXPECT_EQ(world_.Host().boxes[0].caption, "注意");
  EXPECT_EQ(world_.Host().boxes[0].icon, MessageIcon::None);
  // Once the box is answered, the totals of the run: these classes have no students.
  EXPECT_EQ(Status(), "處理完成：3 班，應收 0");
  ExpectEditingState();
  // A run changes no tick: the same classes can be run again.
  EXPECT_EQ(Marks(*C().grdTQ47150, kClassGridMarkColumn), "-v--v---v");
}

struct MarkCase {
  bool ticked;
  const char* markText;
  const char* expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MarkCase; without it a failing case is printed as raw bytes.
void PrintTo(const MarkCase& mark, std::ostream* out) {
  *out << (mark.ticked ? "ticked" : "unticked") << " with \"" << mark.markText << "\"";
}

class NewPriceMarkTest : public RunDriverTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(NewPriceMarkTest, TheMarkIsTakenOnlyFromATickedBoxWithText) {
  Tick({1});
  C().txtFEE_YM->setText("9405");
  C().chkSFEE->setChecked(GetParam().ticked);
  // Set after the check box, so that the text under test is the one standing when the run starts,
  // whatever ticking the box does to it.
  C().txtSFEE->setText(QString::fromUtf8(GetParam().markText));
  C().Command1->click();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].request.SFeeMark, GetParam().expected);
  EXPECT_EQ(calls_[0].request.FeeYmText, "9405");
}

// The single space shows that a blank mark counts as none, and the unticked "*" that text without
// the tick is ignored.
INSTANTIATE_TEST_SUITE_P(Marks, NewPriceMarkTest,
                         ::testing::Values(MarkCase{true, "*", "*"}, MarkCase{true, "", ""}, MarkCase{true, " ", ""},
                                           MarkCase{true, "#", "#"}, MarkCase{false, "*", ""},
                                           MarkCase{false, "", ""}));

TEST_F(RunDriverTest, NothingTickedEntersAndLeavesTheRunningStateAndAsksForClasses) {
  C().txtFEE_YM->setText("94/05");
  C().Command1->click();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(world_.BoxTexts(), std::vector<std::string>{"請勾選班級"});
  // The panel is left with one space, not an empty text.
  EXPECT_EQ(Status(), " ");
  ExpectEditingState();
}

TEST_F(RunDriverTest, AFailedClassIsNamedTheOthersRunAndDoneIsNeverSaid) {
  C().txtFEE_YM->setText("94/05");
  // Only C02 gets an outcome of its own; C05 and C09 fall back to done, which shows that a failure
  // does not end the batch.
  outcomes_["C02"] = [](const FeeRunRequest&) {
    return ClassRunOutcome{.failedStep = "結轉前月餘額", .reason = "第 50 次重試後仍有未結轉的資料"};
  };
  Tick({2, 5, 9});
  C().Command1->click();

  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[1].request.ClassNo, "C05");
  EXPECT_EQ(calls_[2].request.ClassNo, "C09");
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  const ShownBox& box = world_.Host().boxes[0];
  EXPECT_EQ(box.caption, "注意");
  EXPECT_NE(box.text.find("C02"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("結轉前月餘額"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("第 50 次重試後仍有未結轉的資料"), std::string::npos) << box.text;
  // A class that succeeded is not named in the box; it lists failures only.
  EXPECT_EQ(box.text.find("C05"), std::string::npos) << box.text;
  // Searched without the closing space, so that the words are caught in either form.
  EXPECT_EQ(box.text.find("處理完成"), std::string::npos);
  EXPECT_EQ(Status(), "轉檔未完成：1 個班級失敗");
  ExpectEditingState();
}

// A class whose outcome the remote mode could not learn is neither done
// nor failed: the closing box names it with where its outcome will show,
// and the status bar says so.
TEST_F(RunDriverTest, AClassNotKnownIsNamedAsSuchNeitherDoneNorFailed) {
  C().txtFEE_YM->setText("94/05");
  outcomes_["C05"] = [](const FeeRunRequest&) {
    return ClassRunOutcome{.reason = "結果會記在「轉檔紀錄」", .unconfirmed = true};
  };
  Tick({2, 5});
  C().Command1->click();

  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  const std::string& text = world_.Host().boxes[0].text;
  EXPECT_NE(text.find("下列班級結果未確認"), std::string::npos) << text;
  EXPECT_NE(text.find("班級 C05：結果會記在「轉檔紀錄」"), std::string::npos) << text;
  // C02 was done and C05 is unknown, so the box may claim neither a failure nor a finished run.
  EXPECT_EQ(text.find("轉檔未完成"), std::string::npos) << text;
  EXPECT_EQ(text.find("處理完成"), std::string::npos) << text;
  EXPECT_EQ(Status(), "結果未確認：1 個班級，結果稍後見轉檔紀錄");
  ExpectEditingState();
}

TEST_F(RunDriverTest, RaisedFailuresShowTheSqlErrorBoxAndTheBatchGoesOn) {
  C().txtFEE_YM->setText("94/05");
  // The return type has to be written out: a lambda that only throws is deduced as void, which the
  // function type of the map does not accept.
  outcomes_["C01"] = [](const FeeRunRequest&) -> ClassRunOutcome {
    throw DbError(1146, "no such table: TQT08", "DELETE FROM TQT08 WHERE 1 = 1 ");
  };
  outcomes_["C03"] = [](const FeeRunRequest&) -> ClassRunOutcome { throw std::runtime_error("記憶體不足"); };
  // The third way to fail: the outcome is returned, not thrown, and carries the database error
  // with it. It must lead to the same SQL box as the thrown one.
  outcomes_["C04"] = [](const FeeRunRequest&) {
    return ClassRunOutcome{.failedStep = "寫入費用明細",
                           .reason = "資料庫拒絕了寫入",
                           .error = DbError(1062, "Duplicate entry", "INSERT INTO TQT08 (BRANCH) VALUES ('01')")};
  };
  Tick({1, 3, 4, 6});
  C().Command1->click();

  ASSERT_EQ(calls_.size(), 4u);
  // Two SQL boxes, for C01 and C04 in the order they ran, then the summary. C03 threw an error
  // that is not a database error, so it appears in the summary alone.
  ASSERT_EQ(world_.Host().boxes.size(), 3u);
  EXPECT_EQ(world_.Host().boxes[0].caption, "SQL 問題");
  EXPECT_NE(world_.Host().boxes[0].text.find("DELETE FROM TQT08 WHERE 1 = 1 "), std::string::npos);
  EXPECT_NE(world_.Host().boxes[0].text.find("1146"), std::string::npos);
  EXPECT_EQ(world_.Host().boxes[1].caption, "SQL 問題");
  EXPECT_NE(world_.Host().boxes[1].text.find("Duplicate entry"), std::string::npos);
  const ShownBox& summary = world_.Host().boxes[2];
  EXPECT_EQ(summary.caption, "注意");
  for (const char* part : {"C01", "no such table: TQT08", "C03", "記憶體不足", "C04", "寫入費用明細", "資料庫拒絕了寫入"}) {
    EXPECT_NE(summary.text.find(part), std::string::npos) << part << " in " << summary.text;
  }
  // C06 ran after the three failures and was done, so it is not listed.
  EXPECT_EQ(summary.text.find("C06"), std::string::npos);
  EXPECT_EQ(summary.text.find("處理完成"), std::string::npos);
  EXPECT_NE(Status(), "處理完成 ");
  ExpectEditingState();
}

TEST_F(RunDriverTest, TheProgressBarSweepsFromOneToTenAndStartsAgain) {
  QProgressBar& bar = *C().ProgressBar1;
  bar.setValue(0);
  std::vector<int> values;
  // Ten steps fill the sweep and two more show the restart: after 10 comes 1, not 0. The step is
  // called directly, so the result does not depend on the timer.
  for (int tick = 0; tick < 12; ++tick) {
    world_.Window().AdvanceProgress();
    values.push_back(bar.value());
  }
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}));
}

TEST_F(RunDriverTest, TheTimerMovesTheBarWhileARunPauses) {
  C().txtFEE_YM->setText("94/05");
  Tick({1});
  // Kept outside the runner because the spy that counts is destroyed when the runner returns.
  int moves = 0;
  world_.Window().SetClassRunner([&](DataAccess&, const FeeRunRequest&) {
    // A pause of the run waits in an event loop, as the spy does: the
    // class waits until the bar has moved twice.
    QSignalSpy moved(C().ProgressBar1, &QProgressBar::valueChanged);
    // wait runs an event loop, which is what lets Timer1 fire while the click is still being
    // handled. It returns at the next change, or false after 60000 ms, so a bar that stands still
    // ends the loop and fails the check below instead of hanging the test.
    while (moved.count() < 2 && moved.wait(60000)) {
    }
    moves = static_cast<int>(moved.count());
    return ClassRunOutcome{.done = true};
  });
  C().Command1->click();
  EXPECT_GE(moves, 2);
}

// 停止 pressed while the second of four classes is at work: only it is in
// reach; the class is finished, the classes after it are not run, and the
// closing box, the status and the report say so. The run's bar shows the
// classes done of those ticked, the class bar goes on under it.
TEST_F(RunDriverTest, StopFinishesTheClassAtWorkAndRunsNoneAfterIt) {
  C().txtFEE_YM->setText("94/05");
  Tick({1, 2, 3, 4});
  struct Seen {
    int runDone, runMax;
    std::string runLine;
    bool stopUsable, restUsable;
  };
  std::vector<Seen> seen;
  world_.Window().SetClassRunner([&](DataAccess&, const FeeRunRequest& request) {
    // Taken before the click on cmdStop below, so the entry for C02 shows the window as it was
    // before the stop.
    seen.push_back({C().ProgressBarRun->value(), C().ProgressBarRun->maximum(),
                    C().lblRunProgress->text().toStdString(), C().cmdStop->isEnabled() && C().cmdStop->isVisible(),
                    Usable()});
    // The click arrives while C02 is at work, and the runner then still returns done, so C02
    // belongs to the finished classes.
    if (request.ClassNo == "C02") C().cmdStop->click();
    return ClassRunOutcome{.done = true};
  });
  C().Command1->click();

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].runDone, 0);
  // The bar counts classes finished, not the one at work: 0 while C01 runs, 1 of 4 while C02 runs.
  EXPECT_EQ(seen[1].runDone, 1);
  EXPECT_EQ(seen[1].runMax, 4);
  // rfind with position 0 tests the beginning of the line only; the text stops after "0:" because
  // the seconds vary.
  EXPECT_EQ(seen[1].runLine.rfind("已完成 1/4 班，已用 0:", 0), 0u) << seen[1].runLine;
  EXPECT_NE(seen[1].runLine.find("約剩 "), std::string::npos) << seen[1].runLine;
  EXPECT_TRUE(seen[1].stopUsable);
  EXPECT_FALSE(seen[1].restUsable);
  EXPECT_EQ(world_.BoxTexts(), std::vector<std::string>{"已停止：2 班完成，2 班未處理（已停止）"});
  EXPECT_EQ(Status(), "已停止：2 班完成，2 班未處理（已停止）");
  ASSERT_TRUE(world_.Window().LastReport());
  const RunReport& report = *world_.Window().LastReport();
  ASSERT_EQ(report.classes.size(), 4u);
  // The report keeps an entry for each ticked class in order, so indexes 2 and 3 are C03 and C04,
  // the ones the stop left out.
  EXPECT_TRUE(report.classes[2].notRun);
  EXPECT_TRUE(report.classes[3].notRun);
  ExpectEditingState();

  // The next run starts with 停止 in reach again, and runs every class.
  world_.Window().SetClassRunner([](DataAccess&, const FeeRunRequest&) { return ClassRunOutcome{.done = true}; });
  // Otherwise the list would still begin with the box of the stopped run. The ticks are untouched,
  // so the click alone repeats the four classes.
  world_.ForgetBoxes();
  C().Command1->click();
  EXPECT_EQ(world_.BoxTexts(), std::vector<std::string>{"處理完成 "});
}

// The run keeps the window's pacing; its preview, which writes nothing,
// runs straight through.
TEST_F(RunDriverTest, ThePreviewRunsWithoutThePauses) {
  C().txtFEE_YM->setText("94/05");
  Tick({1, 2, 3});
  // The pause goes through the data access handed to the runner, so the host behind that object
  // decides whether it is kept.
  world_.Window().SetClassRunner([](DataAccess& data, const FeeRunRequest&) {
    data.HostInterface().Pause(1000);
    return ClassRunOutcome{.done = true};
  });
  world_.Window().PreviewTicked();
  EXPECT_TRUE(world_.Host().pauses.empty());
  C().Command1->click();
  // One pause for each of the three classes, all from the run, since the list was empty after the
  // preview.
  EXPECT_EQ(world_.Host().pauses, (std::vector<int>{1000, 1000, 1000}));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on, so the widget still paints itself while it is counted.
    return false;
  }
  int paints = 0;
};

TEST_F(RunDriverTest, ANewStatusShowsAtOnceAndTheTextAlreadyShownCausesNoRepaint) {
  frmTQ47150& window = world_.Window();
  QLabel& panel = *window.findChild<QLabel*>("stbStatus_Panel1");
  window.ReportStatus("正在處理...C01");
  // Lets the paints caused by the first status go by before counting starts.
  Settle();
  PaintCounter counter(panel);
  // Painted before the event loop runs again, as during a class's run.
  window.ReportStatus("正在處理...C02");
  // No event loop has run since the change, so a repaint that was merely scheduled would still
  // count 0 here.
  EXPECT_EQ(counter.paints, 1);
  EXPECT_EQ(Status(), "正在處理...C02");
  Settle();
  // The baseline is read after settling, because the event loop may bring further paints of its
  // own; only growth beyond it would be a repaint for the repeated text.
  const int painted = counter.paints;
  window.ReportStatus("正在處理...C02");
  Settle();
  EXPECT_EQ(counter.paints, painted);
}

TEST_F(RunDriverTest, TheWindowCannotBeClosedWhileItWorks) {
  C().txtFEE_YM->setText("94/05");
  Tick({1});
  int ends = 0;
  world_.Window().SetEndProcess([&] { ++ends; });
  // Starts as true, so the test also fails if the runner is never reached.
  bool closed = true;
  world_.Window().SetClassRunner([&](DataAccess&, const FeeRunRequest&) {
    closed = world_.Window().close();
    return ClassRunOutcome{.done = true};
  });
  C().Command1->click();
  EXPECT_FALSE(closed);
  EXPECT_EQ(ends, 0);
}

// The real run of a class without students, through the window.
TEST(RunDriverRealRunTest, AClassWithoutStudentsRunsToDone) {
  // No runner is installed here, so the window uses its own, on a class that has no student rows.
  ScreenWorld world;
  world.AddClass("A9401", "低年級安親班", "20050301", "A");
  world.OpenWindow();
  world.Controls().txtFEE_YM->setText("94/05");
  ClickRow(*world.Controls().grdTQ47150, 1);
  world.Controls().Command1->click();
  EXPECT_EQ(world.BoxTexts(), std::vector<std::string>{"處理完成 "});
  EXPECT_TRUE(world.Window().isEnabled());
}

}  // namespace
}  // namespace tq::test
