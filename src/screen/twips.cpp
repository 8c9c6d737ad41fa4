/*
 * Converts places and sizes in twips to pixels through the primary screen's logical resolution,
 * taken separately for each axis.
 */
#include "screen/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace tq {
namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kDesignTwipsPerPixel = 15.0;

// A resolution of zero or less cannot be used as a divisor and falls back to 15, as does a missing
// screen.
double PerPixel(double dotsPerInch) { return dotsPerInch > 0 ? kTwipsPerInch / dotsPerInch : kDesignTwipsPerPixel; }

}  // namespace

double TwipsPerPixelX() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? PerPixel(screen->logicalDotsPerInchX()) : kDesignTwipsPerPixel;
}

double TwipsPerPixelY() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? PerPixel(screen->logicalDotsPerInchY()) : kDesignTwipsPerPixel;
}

// Each value is rounded by itself, halves away from zero: 690 twips at 12 to the pixel is 57.5 and
// becomes 58.
QRect ToPixels(const TwipsRect& twips, double twipsPerPixelX, double twipsPerPixelY) {
  return QRect(static_cast<int>(std::lround(twips.left / twipsPerPixelX)),
               static_cast<int>(std::lround(twips.top / twipsPerPixelY)),
               static_cast<int>(std::lround(twips.width / twipsPerPixelX)),
               static_cast<int>(std::lround(twips.height / twipsPerPixelY)));
}

}  // namespace tq
