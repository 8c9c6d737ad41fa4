#include "screen/class_kind_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tq {

ClassKindBox::ClassKindBox(QWidget* parent) : QCheckBox(parent) {}

void ClassKindBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // A box laid out disabled (the first kind's) cannot be clicked, but its
  // caption reads as clearly as the others' while they can be.
  if (!isEnabled() && parentWidget() && parentWidget()->isEnabled()) {
    option.palette.setColor(QPalette::Disabled, QPalette::WindowText,
                            option.palette.color(QPalette::Active, QPalette::WindowText));
  }
  painter.drawControl(QStyle::CE_CheckBox, option);
}

void ClassKindBox::nextCheckState() { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }

}  // namespace tq
