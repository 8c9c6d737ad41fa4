#include "screen/run_driver.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include "common/host.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "feerun/class_loop.h"
#include "screen/class_grid.h"
#include "screen/grid_control.h"
#include "screen/main_window.h"
#include "screen/qt_text.h"
#include "screen/screen_texts.h"
#include "screen/status_panels.h"

namespace tq {

namespace {

// The status panel follows the loop: the class at work, and why it waits.
class ScreenProgress : public ClassLoopObserver {
 public:
  explicit ScreenProgress(frmTQ47150& window) : window_(window) {}
  void ClassStarting(const ClassPosition& at) override {
    window_.ReportStatus(std::string(kProcessingStatus) + at.classNo);
  }
  void ClassWaiting(const ClassPosition& at, std::string_view why) override {
    window_.ReportStatus(std::string(kProcessingStatus) + at.classNo + "（" + std::string(why) + "）");
  }

 private:
  frmTQ47150& window_;
};

}  // namespace

std::string FailedClassesStatus(int failedCount) {
  return "轉檔未完成：" + std::to_string(failedCount) + " 個班級失敗";
}

void frmTQ47150::ReportStatus(std::string_view text) {
  const QString shown = Q(text);
  if (statusPanels_->Message() == shown) return;
  statusPanels_->SetMessage(shown);
  // Shown at once, even while a class's run keeps the event loop busy.
  repaint();
}

void frmTQ47150::AdvanceProgress() {
  QProgressBar* bar = c_.ProgressBar1;
  if (bar->value() == bar->maximum()) bar->setValue(0);
  bar->setValue(bar->value() + 1);
}

void frmTQ47150::EnterRunningState() {
  running_ = true;
  focusBeforeRun_ = QApplication::focusWidget();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setEnabled(false);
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
  setEnabled(true);
  if (focusBeforeRun_) focusBeforeRun_->setFocus(Qt::OtherFocusReason);
  running_ = false;
}

void frmTQ47150::RunTicked() {
  const std::string month = S(c_.txtFEE_YM->text());
  if (month.empty()) {
    host_.ShowMessage(kMonthMissing, kNoticeCaption, MessageIcon::None);
    c_.txtFEE_YM->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The month box refuses a bad month when the focus leaves it; a refused
  // month that is still in the box never reaches a run.
  if (CheckTypedMonth(month).verdict == TypedMonthVerdict::Refused) {
    host_.ShowMessage(kMonthFormatError, kNoticeCaption, MessageIcon::None);
    c_.txtFEE_YM->setFocus(Qt::OtherFocusReason);
    return;
  }

  std::vector<std::string> classNos;
  GridControl& grid = *c_.grdTQ47150;
  for (int row = 1; row < grid.Rows(); ++row) {
    if (grid.TextMatrix(row, kClassGridMarkColumn) == kTick) classNos.push_back(S(grid.TextMatrix(row, kClassGridClassColumn)));
  }
  const FeeRunRequest shared{
      .Branch = data_.Context().Branch,
      .ClassNo = {},
      .FeeYmText = S(c_.txtFEE_YM->text()),
      .AddFeeKind = S(c_.txtADD_FEE_KIND->text()),
      .DelFeeKind = S(c_.txtDEL_FEE_KIND->text()),
      .StudNo = {},
      .SFeeMark = NewPriceMark(c_.chkSFEE->isChecked(), S(c_.txtSFEE->text())),
  };

  EnterRunningState();
  ScreenProgress progress(*this);
  // Each class stands alone: the loop turns whatever a class meets into its
  // outcome and goes on with the others.
  const RunReport report = RunClasses(data_, shared, classNos, progress, ClassLoopSettings{.runClass = classRunner_});
  LeaveRunningState();

  const int failed = FailedClassCount(report);
  if (failed > 0) {
    host_.ShowMessage(FailedClassesText(report), kNoticeCaption, MessageIcon::None);
    ReportStatus(FailedClassesStatus(failed));
    return;
  }
  host_.ShowMessage(classNos.empty() ? kNoClassTicked : kRunDone, kNoticeCaption, MessageIcon::None);
  ReportStatus(classNos.empty() ? std::string_view(" ") : kRunDone);
}

}  // namespace tq
