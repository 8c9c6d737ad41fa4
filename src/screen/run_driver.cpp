#include "screen/run_driver.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "common/host.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/program_context.h"
#include "data/db_error.h"
#include "data/sql_error_box.h"
#include "feerun/class_loop.h"
#include "feerun/class_month_undo.h"
#include "feerun/class_month_fit.h"
#include "feerun/run_report_text.h"
#include "screen/class_grid.h"
#include "screen/class_selection.h"
#include "screen/grid_control.h"
#include "screen/history_window.h"
#include "screen/main_window.h"
#include "screen/qt_text.h"
#include "screen/report_window.h"
#include "screen/screen_texts.h"
#include "screen/status_panels.h"
#include "common/program_version.h"

namespace tq {

namespace {

// The status panel follows the loop: the class at work, how far the run has
// come, and why a class waits.
class ScreenProgress : public ClassLoopObserver {
 public:
  explicit ScreenProgress(frmTQ47150& window) : window_(window) {}
  void ClassStarting(const ClassPosition& at) override {
    // The class that starts is not done yet: with number 3 of 7 the line shows 2/7, and ClassEnded
    // then shows 3/7.
    window_.ShowRunProgress(at.number - 1, at.count);
    window_.ReportStatus(ProgressStatus(at));
  }
  void ClassWaiting(const ClassPosition& at, std::string_view why) override {
    window_.ReportStatus(WaitingStatus(at, why));
  }
  void ClassEnded(const ClassPosition& at, const ClassRunOutcome&) override {
    window_.ShowRunProgress(at.number, at.count);
  }
  // A stop is only a flag that the loop asks for here; nothing interrupts a class from this side.
  bool StopRequested() override { return window_.StopRequested(); }

 private:
  frmTQ47150& window_;
};

// The status after the clerk answered 否 to the undo's question.
constexpr std::string_view kUndoNotConfirmed = "未撤銷轉檔";
constexpr std::string_view kUndoDone = "撤銷完成 ";

// The status after the clerk answered 否 to the month's question.
constexpr std::string_view kMonthNotConfirmed = "未轉檔：請確認轉檔月份";

// The box that says there is no report to print yet.
constexpr std::string_view kNoReportYet = "尚無執行報表可以列印：請先按[開始轉檔]轉檔，或按[查詢]試算。";

}  // namespace

std::string ProgressStatus(const ClassPosition& at) {
  return std::string(kProcessingStatus) + " " + at.classNo + "（" + std::to_string(at.number) + "/" +
         std::to_string(at.count) + "）";
}

std::string WaitingStatus(const ClassPosition& at, std::string_view why) {
  return ProgressStatus(at) + "，" + std::string(why);
}

std::string FailedClassesStatus(int failedCount) {
  return "轉檔未完成：" + std::to_string(failedCount) + " 個班級失敗";
}

// The classes done are what is left of the report's entries: 7 entries with 3 not run and 1 failed
// give 3 done. This holds only while no class counts both as not run and as failed.
std::string StoppedText(const RunReport& report) {
  const int notRun = NotRunClassCount(report);
  const int done = static_cast<int>(report.classes.size()) - notRun - FailedClassCount(report);
  return "已停止：" + std::to_string(done) + " 班完成，" + std::to_string(notRun) + " 班未處理（已停止）";
}

std::string PreviewMisfitText(const std::string& month, const std::vector<MonthMisfit>& misfits) {
  // A dozen classes named, the rest counted, as the question does.
  constexpr size_t kNamed = 12;
  const std::vector<MonthMisfit> named(misfits.begin(), misfits.begin() + std::min(misfits.size(), kNamed));
  std::string text = "注意：轉檔月份 " + FeeMonthInWords(month) +
                     " 不在下列班級的轉檔月份內，可能輸入錯誤；按[開始轉檔]時會再詢問：\n" + MisfitLines(named);
  if (misfits.size() > named.size()) text += "\n……另有 " + std::to_string(misfits.size() - named.size()) + " 個班級";
  return text;
}

std::string RunEndStatus(const RunReport& report) {
  if (report.stopped) return StoppedText(report);
  const int failed = FailedClassCount(report);
  if (failed > 0) {
    if (report.undo) return (report.dryRun ? "試算撤銷未完成：" : "撤銷未完成：") + std::to_string(failed) + " 個班級失敗";
    return report.dryRun ? "試算未完成：" + std::to_string(failed) + " 個班級失敗" : FailedClassesStatus(failed);
  }
  if (const int unconfirmed = UnconfirmedClassCount(report); unconfirmed > 0) {
    return std::string(kUnconfirmedWord) + "：" + std::to_string(unconfirmed) + " 個班級，結果稍後見轉檔紀錄";
  }
  const std::string classes = std::to_string(report.classes.size()) + " 班，應收 ";
  const std::string after = TotalAfter(report).receivable.sum.ToGroupedText();
  if (report.undo) {
    return (report.dryRun ? "試算撤銷完成：" : "撤銷完成：") + classes +
           BeforeAfterText(TotalBefore(report).receivable.sum.ToGroupedText(), after) +
           (report.dryRun ? "（未寫入）" : "");
  }
  if (report.dryRun) {
    return "試算完成：" + classes + BeforeAfterText(TotalBefore(report).receivable.sum.ToGroupedText(), after) +
           "（未寫入）";
  }
  return "處理完成：" + classes + after;
}

void frmTQ47150::ReportStatus(std::string_view text) {
  const QString shown = Q(text);
  // The same text again would only cost another repaint of the window.
  if (statusPanels_->Message() == shown) return;
  statusPanels_->SetMessage(shown);
  // Shown at once, even while a class's run keeps the event loop busy.
  repaint();
}

// The bar runs round as a sign of life and measures nothing. The step at the end also follows a
// reset, so the value after the maximum is 1, not 0.
void frmTQ47150::AdvanceProgress() {
  QProgressBar* bar = c_.ProgressBar1;
  if (bar->value() == bar->maximum()) {
    bar->setValue(0);
    // Once a sweep, the time on the run's line moves on.
    if (running_) ShowRunProgress(runPace_.EndedClasses(), runClassCount_);
  }
  bar->setValue(bar->value() + 1);
}

void frmTQ47150::ShowRunProgress(int classesDone, int classCount) {
  const RunPace::Clock::time_point now = RunPace::Clock::now();
  runPace_.Started(now);
  if (classesDone > runPace_.EndedClasses()) runPace_.ClassEnded(now);
  c_.ProgressBarRun->setRange(0, std::max(classCount, 1));
  c_.ProgressBarRun->setValue(classesDone);
  std::string line = "已完成 " + std::to_string(classesDone) + "/" + std::to_string(classCount) + " 班，已用 " +
                     DurationText(runPace_.Taken(now));
  // Once stopped, the run ends with the class at work: the time left is to its end.
  const int endsAfter = stopRequested_ ? std::min(runPace_.EndedClasses() + 1, classCount) : classCount;
  if (stopRequested_) line += "；本班級完成後停止";
  if (const std::optional<std::chrono::seconds> left = runPace_.TimeLeft(now, endsAfter)) {
    line += (stopRequested_ ? "，約 " : "，約剩 ") + DurationText(*left) + (stopRequested_ ? " 後停止" : "");
  }
  c_.lblRunProgress->setText(Q(line));
}

void frmTQ47150::RequestStop() {
  if (!running_) return;
  stopRequested_ = true;
  c_.cmdStop->setEnabled(false);
  c_.Label8->setText(Q(kStoppingText));
  ShowRunProgress(runPace_.EndedClasses(), runClassCount_);
}

void frmTQ47150::EnterRunningState() {
  running_ = true;
  stopRequested_ = false;
  runPace_ = RunPace();
  focusBeforeRun_ = QApplication::focusWidget();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Every control is out of reach but 停止 and the status bar, which must
  // stay readable while it names the class at work.
  disabledForRun_.clear();
  const auto disableAllBut = [this](QWidget* container, const QWidget* kept) {
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child == kept || !child->isEnabled()) continue;
      child->setEnabled(false);
      disabledForRun_.emplace_back(child);
    }
  };
  disableAllBut(c_.body, c_.Frame1);
  disableAllBut(c_.Frame1, c_.fraProg);
  c_.cmdStop->setEnabled(true);
  c_.Label8->setText(Q(kRunningText));
  menuBar()->setEnabled(false);
  // A key reaches its action even where its menu or button is disabled.
  keysDisabledForRun_.clear();
  for (QAction* action : findChildren<QAction*>()) {
    if (action->shortcut().isEmpty() || !action->isEnabled()) continue;
    action->setEnabled(false);
    keysDisabledForRun_.emplace_back(action);
  }
  if (reportWindow_) reportWindow_->setEnabled(false);
  if (historyWindow_) historyWindow_->setEnabled(false);
  ReportStatus("");
  c_.ProgressBar1->setValue(0);
  c_.Timer1->start();
  c_.fraProg->raise();
  c_.fraProg->show();
}

void frmTQ47150::LeaveRunningState() {
  c_.Timer1->stop();
  c_.fraProg->hide();
  QApplication::restoreOverrideCursor();
  for (const QPointer<QWidget>& control : disabledForRun_) {
    if (control) control->setEnabled(true);
  }
  disabledForRun_.clear();
  for (const QPointer<QAction>& action : keysDisabledForRun_) {
    if (action) action->setEnabled(true);
  }
  keysDisabledForRun_.clear();
  menuBar()->setEnabled(true);
  if (reportWindow_) reportWindow_->setEnabled(true);
  if (historyWindow_) historyWindow_->setEnabled(true);
  if (focusBeforeRun_) focusBeforeRun_->setFocus(Qt::OtherFocusReason);
  running_ = false;
}

// Gives the month, or nothing once the clerk has been told why in a box and the focus is back in
// the month box. Callers just return on nothing and add no message of their own.
std::optional<std::string> frmTQ47150::MonthForRun() {
  const std::string month = S(c_.txtFEE_YM->text());
  const TypedMonthVerdict verdict = CheckTypedMonth(month).verdict;
  // Blanks alone are no month, as the month box itself says when it is left.
  if (month.empty() || verdict == TypedMonthVerdict::Empty) {
    host_.ShowMessage(kMonthMissing, kNoticeCaption, MessageIcon::None);
    c_.txtFEE_YM->setFocus(Qt::OtherFocusReason);
    return std::nullopt;
  }
  // The month box refuses a bad month when the focus leaves it; a refused
  // month that is still in the box never reaches a run.
  if (verdict == TypedMonthVerdict::Refused) {
    host_.ShowMessage(kMonthFormatError, kNoticeCaption, MessageIcon::None);
    c_.txtFEE_YM->setFocus(Qt::OtherFocusReason);
    return std::nullopt;
  }
  // The text goes on as the box holds it; the check contributes only its verdict.
  return month;
}

std::vector<std::string> frmTQ47150::TickedClassNos() const {
  std::vector<std::string> classNos;
  const GridControl& grid = *c_.grdTQ47150;
  // Data rows start at 1: with Rows() at 4, rows 1 to 3 are read. Their order in the grid becomes
  // the order of the run.
  for (int row = 1; row < grid.Rows(); ++row) {
    if (grid.TextMatrix(row, kClassGridMarkColumn) == kTick) classNos.push_back(S(grid.TextMatrix(row, kClassGridClassColumn)));
  }
  return classNos;
}

// True when every class fits the month, without a question, or when the clerk accepts the misfits.
// A database error shows its own box and counts as no, leaving the status and the focus alone;
// only the clerk's refusal changes those.
bool frmTQ47150::MonthConfirmed(const std::string& month, const std::vector<std::string>& classNos) {
  std::vector<MonthMisfit> misfits;
  try {
    misfits = MonthMisfits(data_, data_.Context().Branch, month, classNos);
  } catch (const DbError& error) {
    ShowSqlErrorBox(host_, error);
    return false;
  }
  if (misfits.empty() || host_.AskYesNo(MonthMisfitQuestion(month, misfits), kNoticeCaption)) return true;
  ReportStatus(kMonthNotConfirmed);
  c_.txtFEE_YM->setFocus(Qt::OtherFocusReason);
  return false;
}

RunReport frmTQ47150::RunInRunningState(const std::string& month, const std::vector<std::string>& classNos,
                                        ClassWork work, bool dryRun) {
  // What is the same for every class is read from the screen once, before the controls are locked.
  // ClassNo stays empty here because the classes go to RunClasses as a list of their own.
  const FeeRunRequest shared{
      .Branch = data_.Context().Branch,
      .ClassNo = {},
      .FeeYmText = month,
      .AddFeeKind = S(c_.txtADD_FEE_KIND->text()),
      .DelFeeKind = S(c_.txtDEL_FEE_KIND->text()),
      .StudNo = {},
      .SFeeMark = NewPriceMark(c_.chkSFEE->isChecked(), S(c_.txtSFEE->text())),
  };
  // Set before the timer starts, because AdvanceProgress reads it for the run's line.
  runClassCount_ = static_cast<int>(classNos.size());
  EnterRunningState();
  // Must follow EnterRunningState, which replaces the pace; the line then starts at 0 classes with
  // a clock of this run.
  ShowRunProgress(0, runClassCount_);
  ScreenProgress progress(*this);
  // Each class stands alone: the loop turns whatever a class meets into its
  // outcome and goes on with the others. A preview, which writes nothing,
  // takes no pauses.
  RunReport report = RunClasses(
      data_, shared, classNos, progress,
      ClassLoopSettings{.work = work, .runClass = classRunner_, .dryRun = dryRun, .paced = !dryRun});
  report.heading.programVersion = ProgramVersion();
  LeaveRunningState();
  return report;
}

namespace {

std::vector<std::string> NotRunClassNos(const RunReport& report) {
  std::vector<std::string> classNos;
  for (const ClassReport& classReport : report.classes) {
    if (classReport.notRun) classNos.push_back(classReport.outcome.classNo);
  }
  return classNos;
}

// The closing box of a run: that it was stopped and which classes it did
// not run, the classes not done, or `done` when every class was.
std::string ClosingBoxText(const RunReport& report, std::string_view done) {
  std::string text;
  if (report.stopped) {
    text = StoppedText(report);
    std::string notRun;
    for (const std::string& classNo : NotRunClassNos(report)) notRun += (notRun.empty() ? "" : "、") + classNo;
    if (!notRun.empty()) text += "\n未處理的班級：" + notRun;
  }
  if (FailedClassCount(report) > 0) text += (text.empty() ? "" : "\n") + FailedClassesText(report);
  if (UnconfirmedClassCount(report) > 0) text += (text.empty() ? "" : "\n") + UnconfirmedClassesText(report);
  return text.empty() ? std::string(done) : text;
}

}  // namespace

void frmTQ47150::ShowClosingBox(const RunReport& report, std::string_view done) {
  const std::vector<std::string> notRun = NotRunClassNos(report);
  if (notRun.empty()) {
    host_.ShowMessage(ClosingBoxText(report, done), kNoticeCaption, MessageIcon::None);
    return;
  }
  // A stopped run is taken up again by ticking what it left and starting again.
  if (host_.ShowMessageOffering(ClosingBoxText(report, done), kNoticeCaption, MessageIcon::None, kTickNotRunOffer)) {
    TickOnly(notRun);
  }
}

void frmTQ47150::TickOnly(const std::vector<std::string>& classNos) {
  GridControl& grid = *c_.grdTQ47150;
  for (int row = 1; row < grid.Rows(); ++row) {
    const std::string classNo = S(grid.TextMatrix(row, kClassGridClassColumn));
    const bool ticked = std::find(classNos.begin(), classNos.end(), classNo) != classNos.end();
    grid.SetTextMatrix(row, kClassGridMarkColumn, ticked ? kTick : QString());
  }
  SyncClassKindBoxes(grid, c_.chkCLASS_KIND);
}

void frmTQ47150::RunTicked() {
  const std::optional<std::string> month = MonthForRun();
  if (!month) return;
  const std::vector<std::string> classNos = TickedClassNos();
  // A month that does not fit a class is asked about before anything is written.
  if (!classNos.empty() && !MonthConfirmed(*month, classNos)) return;
  RunReport report = RunInRunningState(*month, classNos, ClassWork::FeeRun, false);

  if (classNos.empty()) {
    host_.ShowMessage(kNoClassTicked, kNoticeCaption, MessageIcon::None);
    ReportStatus(" ");
    return;
  }
  ShowClosingBox(report, kRunDone);
  // Once the closing box is answered: the totals, and every class's figures.
  ReportStatus(RunEndStatus(report));
  ShowReport(std::move(report));
}

// Unlike RunTicked, preview and undo ask for classes here, before the running state is entered.
std::vector<std::string> frmTQ47150::TickedClassesOrSay() {
  std::vector<std::string> classNos = TickedClassNos();
  if (classNos.empty()) {
    host_.ShowMessage(kNoClassTicked, kNoticeCaption, MessageIcon::None);
    ReportStatus(" ");
  }
  return classNos;
}

void frmTQ47150::PreviewTicked() {
  const std::optional<std::string> month = MonthForRun();
  if (!month) return;
  const std::vector<std::string> classNos = TickedClassesOrSay();
  if (classNos.empty()) return;
  // The preview runs whatever the month, but says what the run would ask.
  std::vector<MonthMisfit> misfits;
  try {
    misfits = MonthMisfits(data_, data_.Context().Branch, *month, classNos);
  } catch (const DbError& error) {
    ShowSqlErrorBox(host_, error);
    return;
  }
  RunReport report = RunInRunningState(*month, classNos, ClassWork::FeeRun, true);
  if (report.stopped || FailedClassCount(report) > 0) ShowClosingBox(report, "");
  ReportStatus(RunEndStatus(report));
  ShowReport(std::move(report));
  if (!misfits.empty() && reportWindow_) {
    QLabel* heading = reportWindow_->Heading();
    heading->setText(heading->text() + QStringLiteral("\n") + Q(PreviewMisfitText(*month, misfits)));
  }
}

std::optional<std::pair<std::string, std::vector<std::string>>> frmTQ47150::UndoableTicked() {
  const std::optional<std::string> month = MonthForRun();
  if (!month) return std::nullopt;
  const std::vector<std::string> classNos = TickedClassesOrSay();
  if (classNos.empty()) return std::nullopt;
  // An undo with nothing to take back is refused before anything is written.
  FeeRunRequest shared;
  shared.Branch = data_.Context().Branch;
  shared.FeeYmText = *month;
  std::vector<std::string> toUndo;
  try {
    toUndo = ClassesToUndo(data_, shared, classNos);
  } catch (const DbError& error) {
    ShowSqlErrorBox(host_, error);
    return std::nullopt;
  }
  if (toUndo.empty()) {
    host_.ShowMessage(NothingToUndoText(*month, classNos), kNoticeCaption, MessageIcon::None);
    ReportStatus(kNothingToUndo);
    return std::nullopt;
  }
  return std::make_pair(*month, toUndo);
}

void frmTQ47150::PreviewUndoTicked() {
  const auto ticked = UndoableTicked();
  if (!ticked) return;
  RunReport report = RunInRunningState(ticked->first, ticked->second, ClassWork::Undo, true);
  if (report.stopped || FailedClassCount(report) > 0) {
    host_.ShowMessage(ClosingBoxText(report, ""), kNoticeCaption, MessageIcon::None);
  }
  ReportStatus(RunEndStatus(report));
  ShowReport(std::move(report));
}

void frmTQ47150::UndoTicked() {
  const auto ticked = UndoableTicked();
  if (!ticked) return;
  const auto& [month, toUndo] = *ticked;
  // The undo's preview first: the question tells what it will take back.
  const RunReport preview = RunInRunningState(month, toUndo, ClassWork::Undo, true);
  std::vector<std::string> undoable;
  for (const ClassReport& c : preview.classes) {
    if (c.outcome.done) undoable.push_back(c.outcome.classNo);
  }
  if (undoable.empty() || preview.stopped) {
    host_.ShowMessage(ClosingBoxText(preview, ""), kNoticeCaption, MessageIcon::None);
    ReportStatus(RunEndStatus(preview));
    return;
  }
  // Nothing is taken back before the clerk has read which classes and month.
  if (!host_.AskYesNo(UndoQuestion(month, preview), kNoticeCaption)) {
    ReportStatus(kUndoNotConfirmed);
    return;
  }
  RunReport report = RunInRunningState(month, undoable, ClassWork::Undo, false);
  ShowClosingBox(report, kUndoDone);
  ReportStatus(RunEndStatus(report));
  ShowReport(std::move(report));
}

void frmTQ47150::OpenRunHistory() {
  if (historyWindow_) {
    historyWindow_->close();
  }
  // 撤銷轉檔 of a run or class on record: its month in the month box and
  // its classes ticked, then asked and run as the menu's undo.
  const UndoAsker undo = [this](const UndoAsked& asked) {
    GridControl& grid = *c_.grdTQ47150;
    std::vector<std::string> missing = asked.classNos;
    for (int row = 1; row < grid.Rows(); ++row) {
      const std::string classNo = S(grid.TextMatrix(row, kClassGridClassColumn));
      missing.erase(std::remove(missing.begin(), missing.end(), classNo), missing.end());
    }
    if (!missing.empty()) {
      std::string names;
      for (const std::string& classNo : missing) names += (names.empty() ? "" : "、") + classNo;
      host_.ShowMessage("班級 " + names + " 不在班級清單中（已結束或已刪除），無法由轉檔紀錄撤銷", kNoticeCaption,
                        MessageIcon::None);
      return;
    }
    for (int row = 1; row < grid.Rows(); ++row) {
      const std::string classNo = S(grid.TextMatrix(row, kClassGridClassColumn));
      const bool named = std::find(asked.classNos.begin(), asked.classNos.end(), classNo) != asked.classNos.end();
      grid.SetTextMatrix(row, kClassGridMarkColumn, named ? kTick : QString());
    }
    grid.viewport()->update();
    SyncClassKindBoxes(grid, c_.chkCLASS_KIND);
    c_.txtFEE_YM->setText(Q(asked.feeYmText));
    UndoTicked();
  };
  auto* shown = new HistoryWindow(data_, host_, this, reportDialogs_, undo);
  historyWindow_ = shown;
  ShowOverTheWindow(shown);
}

// Centres the window on the main one: with the main centre at (500, 400), a window of 400 by 300
// gets its corner at about (300, 250). It is moved before it is shown, so it does not jump.
void frmTQ47150::ShowOverTheWindow(QWidget* shown) {
  QRect place = shown->frameGeometry();
  place.moveCenter(frameGeometry().center());
  shown->move(place.topLeft());
  shown->show();
  shown->raise();
  shown->activateWindow();
}

void frmTQ47150::ShowReport(RunReport report) {
  // Copied before the move below empties `report`. The copy lets PrintLastReport work after the
  // report window has been closed, whether it came from a run, a preview or an undo.
  lastReport_ = report;
  if (reportWindow_) reportWindow_->close();
  auto* shown = new ReportWindow(std::move(report), ReportSubject{.branch = data_.Context().Branch}, reportDialogs_,
                                 host_, this);
  reportWindow_ = shown;
  ShowOverTheWindow(shown);
}

void frmTQ47150::PrintLastReport() {
  if (!lastReport_) {
    host_.ShowMessage(kNoReportYet, kNoticeCaption, MessageIcon::None);
    return;
  }
  PrintReportAsked(*lastReport_, ReportSubject{.branch = data_.Context().Branch}, reportDialogs_, host_, this);
}

}  // namespace tq
