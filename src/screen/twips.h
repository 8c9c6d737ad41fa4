#pragma once
// The window's places and sizes are kept in twips, 1440 to the inch, as the
// screen was laid out; the display's logical resolution turns them into
// pixels (15 twips to the pixel at 96 dpi).
#include <QRect>

namespace tq {

double TwipsPerPixelX();
double TwipsPerPixelY();

// A place in twips, relative to the control's container.
struct TwipsRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

QRect ToPixels(const TwipsRect& twips, double twipsPerPixelX, double twipsPerPixelY);

}  // namespace tq
