/*
 * Centres by the frame size, borders included, within the screen's whole geometry, and does
 * nothing when no screen is found.
 */
#include "screen/center_form.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tq {

void CenterForm(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  const QSize outer = window.frameGeometry().size();
  // The area's origin counts: left 1920, width 1920 and a frame 800 wide give x = 1920 + 560 =
  // 2480.
  window.move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

}  // namespace tq
