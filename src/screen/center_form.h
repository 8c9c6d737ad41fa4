#pragma once
// Puts a top-level window in the middle of its screen.
class QWidget;

namespace tq {

void CenterForm(QWidget& window);

}  // namespace tq
