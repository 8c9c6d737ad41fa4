#include "screen/qt_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include "screen/qt_text.h"
#include "startup/launch_and_wait.h"

namespace tq {
namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QString BoxText(std::string_view text) {
  QString shown = Q(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

void QtHost::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  // A disabled window would disable its box with it.
  QWidget* parent = window_ && window_->isEnabled() && window_->isVisible() ? window_.data() : nullptr;
  QMessageBox box(BoxIcon(icon), Q(caption), BoxText(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  // The box is answered with the normal pointer, even in the middle of a run.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  if (busy) QApplication::restoreOverrideCursor();
  // Back to the window the box was shown over, with the focus where the
  // screen left it.
  if (parent) parent->activateWindow();
}

void QtHost::PumpMessages() { QCoreApplication::processEvents(); }

void QtHost::Pause(int milliseconds) {
  if (milliseconds <= 0) return;
  // Waiting in an event loop keeps the window painting and the progress
  // timer ticking; the window is disabled, so no input reaches it.
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

bool QtHost::LaunchAndWait(const std::string& programPath, const std::string& argumentText) {
  return tq::LaunchAndWait(programPath, argumentText);
}

}  // namespace tq
