#include "screen/qt_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>

#include "screen/busy_pointer.h"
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

// Before the window is there the boxes are start-up's: they are written on
// standard error too, so that a start from the menu or a script that ends
// at once leaves its reason where a log keeps it.
void TellOnStandardError(std::string_view text, std::string_view caption) {
  std::string line = "tq47150: [" + std::string(caption.empty() ? kAppTitle : caption) + "] ";
  for (const char c : text) line += c == '\r' ? '\n' : c;
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

QString BoxText(std::string_view text) {
  QString shown = Q(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

std::unique_ptr<QMessageBox> MessageBox(std::string_view text, std::string_view caption, MessageIcon icon,
                                        std::string_view offer, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(BoxIcon(icon), Q(caption), BoxText(text), QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  if (!offer.empty()) box->addButton(Q(offer), QMessageBox::ActionRole);
  box->setDefaultButton(QMessageBox::Ok);
  return box;
}

bool QtHost::ShowMessageOffering(std::string_view text, std::string_view caption, MessageIcon icon,
                                 std::string_view offer) {
  if (!window_) TellOnStandardError(text, caption);
  const std::unique_ptr<QMessageBox> box = MessageBox(text, caption, icon, offer, BoxParent());
  ShowBox(*box);
  return box->clickedButton() != nullptr && box->clickedButton() != box->button(QMessageBox::Ok);
}

void QtHost::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  const bool offersCheck = !window_ && siteCheck_ && icon == MessageIcon::Error;
  if (!offersCheck) {
    ShowMessageOffering(text, caption, icon, {});
    return;
  }
  if (!ShowMessageOffering(text, caption, icon, kSiteCheckButton)) return;
  // The check reads and shows nothing of its own; its findings in one box.
  SiteCheckShown shown;
  {
    BusyPointer busy;
    shown = siteCheck_();
  }
  if (!window_) TellOnStandardError(shown.text, kSiteCheckButton);
  QMessageBox findings(shown.holds ? QMessageBox::Information : QMessageBox::Warning, Q(kSiteCheckButton),
                       BoxText(shown.text), QMessageBox::Ok, BoxParent());
  ShowBox(findings);
}

bool QtHost::AskYesNo(std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::NoIcon, Q(caption), BoxText(text), QMessageBox::Yes | QMessageBox::No, BoxParent());
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  // Enter or Esc alone must not write a mistyped month.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return ShowBox(box) == QMessageBox::Yes;
}

QWidget* QtHost::BoxParent() const {
  // A disabled window would disable its box with it.
  return window_ && window_->isEnabled() && window_->isVisible() ? window_.data() : nullptr;
}

int QtHost::ShowBox(QMessageBox& box) {
  box.setTextFormat(Qt::PlainText);
  QWidget* parent = box.parentWidget();
  // The box is answered with the normal pointer, even in the middle of a run.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  if (busy) QApplication::restoreOverrideCursor();
  // Back to the window the box was shown over, with the focus where the
  // screen left it.
  if (parent) parent->activateWindow();
  return box.standardButton(box.clickedButton());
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
