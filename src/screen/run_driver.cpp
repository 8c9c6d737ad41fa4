#include "screen/run_driver.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <exception>

#include "common/host.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/sql_error_box.h"
#include "feerun/run_driver.h"
#include "screen/class_grid.h"
#include "screen/grid_control.h"
#include "screen/main_window.h"
#include "screen/qt_text.h"
#include "screen/screen_texts.h"
#include "screen/status_panels.h"

namespace tq {

std::string FailedClassesText(const std::vector<ClassFailure>& failures) {
  std::string text = "下列班級轉檔未完成，請查明原因後重新轉檔：";
  for (const ClassFailure& failure : failures) {
    text += "\n班級 " + failure.classNo + "：";
    if (!failure.failedStep.empty()) text += failure.failedStep + "，";
    text += failure.reason;
  }
  return text;
}

std::string FailedClassesStatus(const std::vector<ClassFailure>& failures) {
  return "轉檔未完成：" + std::to_string(failures.size()) + " 個班級失敗";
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

  EnterRunningState();
  const std::string sFeeMark = NewPriceMark(c_.chkSFEE->isChecked(), S(c_.txtSFEE->text()));
  int count = 0;
  std::vector<ClassFailure> failures;
  GridControl& grid = *c_.grdTQ47150;
  for (int row = 1; row < grid.Rows(); ++row) {
    if (grid.TextMatrix(row, kClassGridMarkColumn) != kTick) continue;
    const std::string classNo = S(grid.TextMatrix(row, kClassGridClassColumn));
    ReportStatus(std::string(kProcessingStatus) + classNo);
    const FeeRunRequest request =
        BuildClassRequest(data_.Context().Branch, classNo, S(c_.txtFEE_YM->text()), S(c_.txtADD_FEE_KIND->text()),
                          S(c_.txtDEL_FEE_KIND->text()), sFeeMark);
    // Whatever one class's run reports or raises, the other ticked classes
    // still run; the clerk is told which failed, and why.
    try {
      const ClassRunOutcome outcome = classRun_(data_, request);
      if (!outcome.done) {
        if (outcome.error) ShowSqlErrorBox(host_, *outcome.error);
        failures.push_back({classNo, outcome.failedStep, outcome.reason});
      }
    } catch (const DbError& error) {
      ShowSqlErrorBox(host_, error);
      failures.push_back({classNo, std::string(), "資料庫錯誤 " + std::to_string(error.Number()) + "：" +
                                                      error.Description()});
    } catch (const std::exception& error) {
      failures.push_back({classNo, std::string(), error.what()});
    } catch (...) {
      failures.push_back({classNo, std::string(), "無法辨識的錯誤"});
    }
    ++count;
  }
  LeaveRunningState();

  if (!failures.empty()) {
    host_.ShowMessage(FailedClassesText(failures), kNoticeCaption, MessageIcon::None);
    ReportStatus(FailedClassesStatus(failures));
    return;
  }
  host_.ShowMessage(count == 0 ? kNoClassTicked : kRunDone, kNoticeCaption, MessageIcon::None);
  ReportStatus(count == 0 ? std::string_view(" ") : kRunDone);
}

}  // namespace tq
