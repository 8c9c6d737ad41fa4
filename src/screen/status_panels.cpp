/*
 * Fills the status bar with a message, today's date and the state of the caps and num locks. The
 * message changes only through SetMessage, while a timer runs Refresh twice a second to poll the
 * date and the locks. Refresh touches a label only when its text or colour would differ. Where X11
 * is not available, at build time or while running, both locks count as off.
 */
#include "screen/status_panels.h"

#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QTimer>

#include "screen/screen_fonts.h"

#ifdef TQ_HAVE_X11
#include <QtGui/qguiapplication_platform.h>
// Last: Xlib's macros clash with names in Qt's headers.
#include <X11/XKBlib.h>
#endif

namespace tq {
namespace {

struct LockKeys {
  bool caps = false;
  bool num = false;
};

// The lock state where the platform tells it; off where it does not.
LockKeys ReadLockKeys() {
  LockKeys keys;
#ifdef TQ_HAVE_X11
  // Null when the application runs on another platform than X11, the offscreen one for instance.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (Display* display = x11->display()) {
      XkbStateRec state;
      // Zero is Xlib's Success; on failure both keys stay off.
      if (XkbGetState(display, XkbUseCoreKbd, &state) == 0) {
        // locked_mods holds the modifiers that are locked, not those merely held down. LockMask is
        // caps lock, and num lock is by convention on Mod2.
        keys.caps = (state.locked_mods & LockMask) != 0;
        keys.num = (state.locked_mods & Mod2Mask) != 0;
      }
    }
  }
#endif
  return keys;
}

QLabel* Panel(QStatusBar& bar, const QString& name, const QString& text) {
  auto* panel = new QLabel(text, &bar);
  panel->setObjectName(name);
  // Keeps a message that contains markup characters from being shown as rich text.
  panel->setTextFormat(Qt::PlainText);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setFont(ScreenFont(kNewMingFace, kDefaultPointSize));
  panel->setContentsMargins(4, 0, 4, 0);
  return panel;
}

// A lock panel's text is dark while the lock is on, grey while it is off.
void ShowLock(QLabel& panel, bool on) {
  const QColor colour = on ? QColor(Qt::black) : QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
  // Without this check the palette would be set anew on every tick of the timer.
  if (panel.palette().color(QPalette::Active, QPalette::WindowText) == colour) return;
  QPalette palette = panel.palette();
  // All three groups get the colour, so the panel looks the same when the window is inactive or
  // disabled.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, colour);
  }
  panel.setPalette(palette);
}

}  // namespace

// The bar is the parent of this object and of the labels, so all of them go when the bar goes.
StatusPanels::StatusPanels(QStatusBar& bar) : QObject(&bar) {
  message_ = Panel(bar, QStringLiteral("stbStatus_Panel1"), QString());
  date_ = Panel(bar, QStringLiteral("stbStatus_Panel2"), QString());
  caps_ = Panel(bar, QStringLiteral("stbStatus_Panel3"), QStringLiteral("CAPS"));
  num_ = Panel(bar, QStringLiteral("stbStatus_Panel4"), QStringLiteral("NUM"));
  date_->setAlignment(Qt::AlignCenter);
  caps_->setAlignment(Qt::AlignCenter);
  num_->setAlignment(Qt::AlignCenter);
  date_->setMinimumWidth(90);
  caps_->setMinimumWidth(48);
  num_->setMinimumWidth(48);
  // The stretch of 1 gives the message all the width that the permanent panels on the right leave.
  bar.addWidget(message_, 1);
  bar.addPermanentWidget(date_);
  bar.addPermanentWidget(caps_);
  bar.addPermanentWidget(num_);
  refresh_ = new QTimer(this);
  refresh_->setInterval(500);
  connect(refresh_, &QTimer::timeout, this, &StatusPanels::Refresh);
  refresh_->start();
  // Fills the date and the locks at once; otherwise the date would stay blank for the first 500
  // ms.
  Refresh();
}

QString StatusPanels::Message() const { return message_->text(); }

void StatusPanels::SetMessage(const QString& text) { message_->setText(text); }

void StatusPanels::Refresh() {
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
  // Changes the date soon after midnight in a window left open.
  if (date_->text() != today) date_->setText(today);
  const LockKeys keys = ReadLockKeys();
  ShowLock(*caps_, keys.caps);
  ShowLock(*num_, keys.num);
}

}  // namespace tq
