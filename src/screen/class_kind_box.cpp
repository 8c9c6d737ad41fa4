#include "screen/class_kind_box.h"

namespace tq {

ClassKindBox::ClassKindBox(QWidget* parent) : QCheckBox(parent) {}

void ClassKindBox::nextCheckState() { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }

}  // namespace tq
