#pragma once
// The window keeps its controls in proportion: every resize multiplies each
// control's place and size, and every grid column's width, by the change of
// the window's height and width since the last layout. Fonts keep their
// size. Places are kept in twips, relative to each control's container, so
// that the factors compound without losing anything to whole pixels.
#include <QPointer>
#include <QWidget>
#include <vector>

#include "screen/twips.h"

namespace tq {

class ProportionalLayout {
 public:
  ProportionalLayout();

  // The display's twips per pixel; the tests put in other displays.
  void SetTwipsPerPixel(double x, double y);
  double TwipsPerPixelX() const { return twipsPerPixelX_; }
  double TwipsPerPixelY() const { return twipsPerPixelY_; }

  // Places a control in its container. The order of placing is the
  // window's order of controls.
  void Place(QWidget* control, const TwipsRect& place);
  TwipsRect PlaceOf(const QWidget* control) const;

  // At Load: the window's size becomes the reference and the minimum.
  void RecordFormSize(const QWidget& window);
  // On every resize of the window.
  void ScaleFormControls(const QWidget& window);

  long ReferenceHeight() const { return referenceHeight_; }
  long ReferenceWidth() const { return referenceWidth_; }
  bool FirstLayout() const { return firstLayout_; }

 private:
  struct Control {
    QPointer<QWidget> widget;
    TwipsRect place;
  };
  void Apply(const Control& control) const;

  std::vector<Control> controls_;
  double twipsPerPixelX_;
  double twipsPerPixelY_;
  long referenceHeight_ = 0;
  long referenceWidth_ = 0;
  long minimumHeight_ = 0;
  long minimumWidth_ = 0;
  bool firstLayout_ = false;
};

}  // namespace tq
