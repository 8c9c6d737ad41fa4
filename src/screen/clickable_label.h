#pragma once
// A label that answers a click: the labels "☆增加項目：" and "☆減少項目："
// start the fee-kind setup program.
#include <QLabel>
#include <QMouseEvent>

namespace tq {

class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
  }
};

}  // namespace tq
