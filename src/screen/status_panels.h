#pragma once
// The four panels of the status bar stbStatus: 1 the message panel that
// ReportStatus writes, 2 today's date, 3 the Caps Lock state ("CAPS"), 4 the
// Num Lock state ("NUM"). A lock panel shows its text dark while the lock is
// on and grey while it is off.
#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;
class QTimer;

namespace tq {

class StatusPanels : public QObject {
  Q_OBJECT

 public:
  explicit StatusPanels(QStatusBar& bar);

  QString Message() const;
  void SetMessage(const QString& text);

  QLabel* MessagePanel() const { return message_; }
  QLabel* DatePanel() const { return date_; }
  QLabel* CapsPanel() const { return caps_; }
  QLabel* NumPanel() const { return num_; }

  // Today's date and the two lock keys, read afresh.
  void Refresh();

 private:
  QLabel* message_;
  QLabel* date_;
  QLabel* caps_;
  QLabel* num_;
  QTimer* refresh_;
};

}  // namespace tq
