/*
 * Holds each control's place in twips and writes it to the widget as pixels through Apply. Nothing
 * is scaled until RecordFormSize has taken a size to measure from; after that ScaleFormControls
 * turns each accepted resize into two factors, multiplies the stored places by them and takes the
 * new size as the next reference.
 */
#include "screen/proportional_layout.h"

#include <QStatusBar>
#include <cmath>

#include "screen/grid_control.h"

namespace tq {
namespace {

// The layout was designed on a display of 15 twips per pixel.
constexpr double kDesignTwipsPerPixel = 15.0;
// A control parked far to the left of the visible area stays parked.
constexpr double kParkedLeft = -20000.0;
// Example: a left of -70000 with a factor of 1.2 becomes 5000 * 1.2 - 75000 = -69000, still far
// outside the window.
constexpr double kParkingOffset = 75000.0;

long WholeTwips(int pixels, double twipsPerPixel) { return std::lround(pixels * twipsPerPixel); }

}  // namespace

ProportionalLayout::ProportionalLayout()
    : twipsPerPixelX_(tq::TwipsPerPixelX()), twipsPerPixelY_(tq::TwipsPerPixelY()) {}

// Stored places stay in twips and only the pixels change. The reference size is not measured
// again, so call this before RecordFormSize.
void ProportionalLayout::SetTwipsPerPixel(double x, double y) {
  twipsPerPixelX_ = x;
  twipsPerPixelY_ = y;
  for (const Control& control : controls_) Apply(control);
}

// A control placed again keeps its position in the order; only its rectangle is replaced.
void ProportionalLayout::Place(QWidget* control, const TwipsRect& place) {
  for (Control& known : controls_) {
    if (known.widget == control) {
      known.place = place;
      Apply(known);
      return;
    }
  }
  controls_.push_back({control, place});
  Apply(controls_.back());
}

TwipsRect ProportionalLayout::PlaceOf(const QWidget* control) const {
  for (const Control& known : controls_) {
    if (known.widget == control) return known.place;
  }
  return {};
}

void ProportionalLayout::Apply(const Control& control) const {
  // The QPointer turns null when the widget is destroyed, so a leftover entry is passed over.
  if (control.widget) control.widget->setGeometry(ToPixels(control.place, twipsPerPixelX_, twipsPerPixelY_));
}

void ProportionalLayout::RecordFormSize(const QWidget& window) {
  referenceHeight_ = minimumHeight_ = WholeTwips(window.height(), twipsPerPixelY_);
  referenceWidth_ = minimumWidth_ = WholeTwips(window.width(), twipsPerPixelX_);
  firstLayout_ = true;
}

void ProportionalLayout::ScaleFormControls(const QWidget& window) {
  if (referenceHeight_ == 0) return;
  if (window.isMinimized()) return;
  const long height = WholeTwips(window.height(), twipsPerPixelY_);
  const long width = WholeTwips(window.width(), twipsPerPixelX_);
  // Below the load size in either direction nothing moves, and the reference stays at the last
  // size laid out.
  if (height < minimumHeight_ || width < minimumWidth_) return;

  double y = static_cast<double>(height) / static_cast<double>(referenceHeight_);
  double x = static_cast<double>(width) / static_cast<double>(referenceWidth_);
  // Consumed by the first layout that gets past the checks above. At 12 twips per pixel the factor
  // is 0.8: 1500 twips become 1200, which is 100 pixels, as on the design display.
  if (firstLayout_) {
    firstLayout_ = false;
    y *= twipsPerPixelY_ / kDesignTwipsPerPixel;
    x *= twipsPerPixelX_ / kDesignTwipsPerPixel;
  }

  for (Control& control : controls_) {
    if (!control.widget) continue;
    // The status bar follows the window's width by its docking alone.
    if (qobject_cast<QStatusBar*>(control.widget) || control.widget->objectName() == QLatin1String("stbStatus") ||
        control.widget->objectName() == QLatin1String("ImageList3")) {
      continue;
    }
    TwipsRect& place = control.place;
    place.width *= x;
    place.top *= y;
    place.left = place.left < kParkedLeft ? (place.left + kParkingOffset) * x - kParkingOffset : place.left * x;
    place.height *= y;
    Apply(control);
    if (auto* grid = qobject_cast<GridControl*>(control.widget.data())) {
      for (int col = 0; col < grid->Cols(); ++col) grid->SetColWidth(col, grid->ColWidth(col) * x);
      grid->viewport()->update();
    }
  }
  // Moved only after a full layout, so factors chain: 6000 to 9000 to 12000 gives 1.5, then 1.333,
  // together 2.
  referenceHeight_ = height;
  referenceWidth_ = width;
}

}  // namespace tq
