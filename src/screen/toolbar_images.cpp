/*
 * Paints the program's icons with QPainter instead of loading image files. ToolbarImage prepares a
 * transparent canvas, an antialiasing painter and a thin outline pen, then picks a drawing
 * function by key. Those functions rely on that prepared state and change pen and brush as they
 * go, so each call starts from a new painter. WindowImage works alone on a larger canvas.
 */
#include "screen/toolbar_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "screen/screen_fonts.h"

namespace tq {
namespace {

// The drawing functions use literal coordinates laid out for a 24 by 24 square, so a new size here
// needs their numbers changed too.
constexpr int kSize = 24;

const QColor kOutline(0x30, 0x30, 0x30);

QPixmap Canvas() {
  QPixmap pixmap(kSize, kSize);
  // A new QPixmap holds undefined pixels; without this fill they would show around the drawing.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void DrawHome(QPainter& p) {
  p.setBrush(QColor(0xC0, 0x40, 0x30));
  p.drawPolygon(QPolygonF({QPointF(2, 12), QPointF(12, 3), QPointF(22, 12)}));
  p.setBrush(QColor(0xF0, 0xE0, 0xB0));
  p.drawRect(QRectF(5, 12, 14, 10));
  p.setBrush(QColor(0x80, 0x50, 0x20));
  p.drawRect(QRectF(10, 15, 4, 7));
}

void DrawClear(QPainter& p) {
  p.setBrush(Qt::white);
  p.drawRect(QRectF(4, 2, 14, 19));
  p.setPen(QPen(QColor(0x20, 0x60, 0xC0), 2.5));
  // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc runs from
  // 30 to 330 degrees and leaves a 60 degree gap on the right.
  p.drawArc(QRectF(9, 9, 12, 12), 30 * 16, 300 * 16);
  p.drawLine(QPointF(20, 9), QPointF(21, 14));
}

void DrawQuery(QPainter& p) {
  p.setBrush(QColor(0xD0, 0xE8, 0xFF));
  p.setPen(QPen(kOutline, 2));
  p.drawEllipse(QRectF(3, 3, 12, 12));
  p.setPen(QPen(QColor(0x80, 0x50, 0x20), 3.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(14, 14), QPointF(21, 21));
}

void DrawPrint(QPainter& p) {
  p.setBrush(Qt::white);
  p.drawRect(QRectF(7, 2, 10, 8));
  p.setBrush(QColor(0x90, 0x90, 0x98));
  // Covers the sheet's lower edge (y 9 to 10), so the paper seems to stand in the printer.
  p.drawRoundedRect(QRectF(2, 9, 20, 9), 2, 2);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6, 15, 12, 7));
  p.drawLine(QPointF(8, 18), QPointF(16, 18));
}

void DrawExample(QPainter& p) {
  p.setBrush(QColor(0xFF, 0xFF, 0xE0));
  p.drawRect(QRectF(4, 2, 16, 20));
  p.setPen(QPen(QColor(0x40, 0x80, 0x40), 1.5));
  for (int line = 0; line < 5; ++line) p.drawLine(QPointF(7, 6 + 3.2 * line), QPointF(17, 6 + 3.2 * line));
}

void DrawHelp(QPainter& p) {
  p.setBrush(QColor(0x30, 0x70, 0xD0));
  p.drawEllipse(QRectF(2, 2, 20, 20));
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(16);
  p.setFont(font);
  p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
}

void DrawEnd(QPainter& p) {
  p.setBrush(QColor(0x90, 0x60, 0x30));
  p.drawRect(QRectF(3, 2, 11, 20));
  p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(10, 12), QPointF(21, 12));
  p.drawLine(QPointF(17, 8), QPointF(21, 12));
  p.drawLine(QPointF(17, 16), QPointF(21, 12));
}

}  // namespace

QIcon ToolbarImage(const QString& key) {
  QPixmap pixmap = Canvas();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kOutline, 1.2));
  // An unknown key matches no branch and gives a blank, fully transparent icon, with no error.
  if (key == QLatin1String("Home")) DrawHome(painter);
  else if (key == QLatin1String("Clear")) DrawClear(painter);
  else if (key == QLatin1String("Query")) DrawQuery(painter);
  else if (key == QLatin1String("Print")) DrawPrint(painter);
  else if (key == QLatin1String("Example")) DrawExample(painter);
  else if (key == QLatin1String("Help")) DrawHelp(painter);
  else if (key == QLatin1String("End")) DrawEnd(painter);
  painter.end();
  return QIcon(pixmap);
}

QIcon WindowImage() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x20, 0x40, 0x80), 1.5));
  painter.setBrush(QColor(0x40, 0x80, 0xC0));
  painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  painter.setPen(Qt::white);
  QFont font = ScreenFont(kNewMingFace, 10, true);
  // Replaces the size set by ScreenFont, so the character is sized in pixels to suit the 30 pixel
  // square.
  font.setPixelSize(22);
  painter.setFont(font);
  painter.drawText(QRectF(1, 1, 30, 30), Qt::AlignCenter, QStringLiteral("費"));
  painter.end();
  return QIcon(pixmap);
}

}  // namespace tq
