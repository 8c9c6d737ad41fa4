#pragma once
// One of the sixteen class-kind boxes chkCLASS_KIND(0) to (15). Its tag holds
// the kind's code. Besides ticked and unticked a box can be grey: some but
// not all classes of its kind are ticked. Only the screen makes a box grey;
// a click on a grey or unticked box ticks it, a click on a ticked box clears it.
#include <QCheckBox>

namespace tq {

class ClassKindBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit ClassKindBox(QWidget* parent = nullptr);

  const QString& Tag() const { return tag_; }
  void SetTag(const QString& tag) { tag_ = tag; }

 protected:
  void nextCheckState() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString tag_;
};

}  // namespace tq
