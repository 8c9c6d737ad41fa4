// tq47150-icon OUTDIR SIZE...: the menu entry's icon, drawn as the window's
// own icon is (a blue tile with the character 費 in the Ming face), at
// each size from its own drawing rather than scaled from the 32-pixel
// one, written as OUTDIR/hicolor/SIZExSIZE/apps/tq47150.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>

#include "screen/screen_fonts.h"

namespace {

// The window icon's drawing on its 32-pixel grid.
constexpr double kGrid = 32.0;

QImage DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.scale(size / kGrid, size / kGrid);
  painter.setPen(QPen(QColor(0x20, 0x40, 0x80), 1.5));
  painter.setBrush(QColor(0x40, 0x80, 0xC0));
  painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  painter.setPen(Qt::white);
  QFont font = tq::ScreenFont(tq::kNewMingFace, 10, true);
  font.setPixelSize(22);
  painter.setFont(font);
  painter.drawText(QRectF(1, 1, 30, 30), Qt::AlignCenter, QStringLiteral("費"));
  painter.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fputs("usage: tq47150-icon OUTDIR SIZE...\n", stderr);
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = QString::fromLatin1(argv[i]).toInt();
    if (size <= 0) {
      std::fprintf(stderr, "tq47150-icon: not a size: %s\n", argv[i]);
      return 2;
    }
    const QString folder = outDir + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
    const QString file = folder + QStringLiteral("/tq47150.png");
    if (!QDir().mkpath(folder) || !DrawIcon(size).save(file, "PNG")) {
      std::fprintf(stderr, "tq47150-icon: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
