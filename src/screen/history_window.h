#pragma once
// 轉檔紀錄: the run record of the branch in a window of its own, newest
// first, the classes at work now (處理中, with who holds them) at the top,
// each run, preview and undo of a class with its user, computer, times,
// outcome, figures and options. 重新整理 reads it again.
#include <QWidget>

class QLabel;
class QTableWidget;

namespace tq {

class DataAccess;
class Host;

class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  HistoryWindow(DataAccess& data, Host& host, QWidget* parent);

  // Reads the record again; a query that fails shows its SQL error box and
  // leaves the table as it was.
  void Reload();
  QTableWidget& Table() { return *table_; }

 private:
  DataAccess& data_;
  Host& host_;
  QLabel* count_ = nullptr;
  QTableWidget* table_ = nullptr;
};

}  // namespace tq
