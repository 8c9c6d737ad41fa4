#include "screen/month_entry.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "common/host.h"
#include "common/value_forms.h"
#include "screen/main_window.h"
#include "screen/qt_text.h"
#include "screen/screen_texts.h"

namespace tq {
namespace {

// The focus leaves a box for another control of the window, not because
// another window or a menu takes it, nor because the window is disabled.
bool MovesWithinWindow(const QFocusEvent& event) {
  switch (event.reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
      return true;
    default:
      return false;
  }
}

}  // namespace

MonthEntryFilter::MonthEntryFilter(frmTQ47150& window, QLineEdit* monthBox, QLineEdit* markBox)
    : QObject(&window), window_(window), monthBox_(monthBox), markBox_(markBox) {
  monthBox_->installEventFilter(this);
  markBox_->installEventFilter(this);
  pressDropper_ = new PressDropper(this);
  qApp->installEventFilter(pressDropper_);
}

bool PressDropper::eventFilter(QObject*, QEvent* event) {
  return dropping_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                       event->type() == QEvent::MouseButtonDblClick);
}

void PressDropper::DropPressInFlight() {
  dropping_ = true;
  // Only the press being delivered now: the next turn of the event loop
  // takes every later press as it comes.
  QTimer::singleShot(0, this, [this] { dropping_ = false; });
}

void SendTabKeystroke(QWidget& window, bool backwards) {
  QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                                                     backwards ? Qt::ShiftModifier : Qt::NoModifier));
}

void MonthEntryFilter::DropPressInFlight() { pressDropper_->DropPressInFlight(); }

bool MonthEntryFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != monthBox_ && watched != markBox_) return false;
  // A box being destroyed still gets its last events (the focus leaving it)
  // after it has stopped being a line edit: those are not the clerk's.
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box == nullptr) return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      window_.ReportStatus("");
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
        SendTabKeystroke(window_, key == Qt::Key_Up);
        return true;
      }
      return false;
    }
    case QEvent::MouseButtonPress:
      window_.ReportStatus("");
      return false;
    case QEvent::FocusIn: {
      box->selectAll();
      // A click that brings the focus places the caret after this; select
      // again once it has.
      if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
        QTimer::singleShot(0, box, [box] {
          if (box->hasFocus()) box->selectAll();
        });
      }
      return false;
    }
    case QEvent::FocusOut:
      if (box == monthBox_ && box->isEnabled() && MovesWithinWindow(*static_cast<QFocusEvent*>(event))) {
        window_.LeaveMonthBox();
      }
      return false;
    default:
      return false;
  }
}

void frmTQ47150::LeaveMonthBox() {
  const TypedMonthCheck check = CheckTypedMonth(S(c_.txtFEE_YM->text()));
  switch (check.verdict) {
    case TypedMonthVerdict::Empty:
      // Blanks alone are no month: the box is emptied, so that the run asks
      // for one.
      if (!c_.txtFEE_YM->text().isEmpty()) c_.txtFEE_YM->clear();
      return;
    case TypedMonthVerdict::Refused:
      host_.ShowMessage(kMonthFormatError, kNoticeCaption, MessageIcon::None);
      c_.txtFEE_YM->setFocus(Qt::OtherFocusReason);
      monthEntry_->DropPressInFlight();
      return;
    case TypedMonthVerdict::Accepted:
      c_.txtFEE_YM->setText(Q(check.shown));
      return;
  }
}

}  // namespace tq

