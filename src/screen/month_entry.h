#pragma once
// The fee month box txtFEE_YM and the new-price mark box txtSFEE, made for
// entry without the mouse: Enter and the down arrow go to the next control,
// the up arrow to the previous one; any key or mouse press in them clears
// the status panel; gaining the focus selects the whole text; leaving the
// month box tests the month and rewrites it (9405 becomes 94/05).
#include <QObject>

class QLineEdit;

namespace tq {

class frmTQ47150;

// Drops the mouse press that is being delivered (and its release) while
// told to, across the whole application.
class PressDropper : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void DropPressInFlight();

 private:
  bool dropping_ = false;
};

class MonthEntryFilter : public QObject {
  Q_OBJECT

 public:
  MonthEntryFilter(frmTQ47150& window, QLineEdit* monthBox, QLineEdit* markBox);

  bool eventFilter(QObject* watched, QEvent* event) override;

  // After a refused month has put the focus back into the month box, the
  // mouse press that took the focus away is not carried out: a refused
  // month must not let "開始轉檔" or a tick through.
  void DropPressInFlight();

 private:
  frmTQ47150& window_;
  QLineEdit* monthBox_;
  QLineEdit* markBox_;
  PressDropper* pressDropper_;
};

// Sends Tab (or Shift+Tab) to the window as if typed; it is not waited for.
void SendTabKeystroke(QWidget& window, bool backwards);

}  // namespace tq
