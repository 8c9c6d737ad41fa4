#pragma once
// 轉檔紀錄: the run record of the branch in a window of its own. Each run is
// a line (when, who, kind, month, classes done of those ticked, outcome)
// with its classes beneath it, newest first, the classes at work now
// (處理中, with who holds them) at the top. The record is chosen by month,
// class, kind, user and a range of dates, previews (試算) only when asked;
// any column sorts. What is shown saves as CSV and prints; 撤銷轉檔 takes
// back the month of the selected run or class, asked as the menu asks.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "feerun/run_history.h"
#include "screen/report_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tq {

class DataAccess;
class Host;

// The month and classes of the record the clerk asked to undo.
struct UndoAsked {
  std::string feeYmText;  // as the month box takes it: 94/05
  std::vector<std::string> classNos;
};
using UndoAsker = std::function<void(const UndoAsked&)>;

class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  // `undo`: asks and runs the undo as the menu's 撤銷轉檔 does.
  HistoryWindow(DataAccess& data, Host& host, QWidget* parent, ReportDialogs dialogs = StandardReportDialogs(),
                UndoAsker undo = {});

  // Reads the record again as the filters choose it; a query that fails
  // shows its SQL error box and a filter that cannot be read tells the
  // clerk, each leaving the tree as it was.
  void Reload();
  void SaveCsv();
  void Print();
  // The undo of the selected run, or of the selected class alone.
  void UndoSelected();

  QTreeWidget& Tree() { return *tree_; }
  QLineEdit& MonthFilter() { return *month_; }
  QLineEdit& ClassFilter() { return *class_; }
  QComboBox& KindFilter() { return *kind_; }
  QLineEdit& UserFilter() { return *user_; }
  QLineEdit& SinceFilter() { return *since_; }
  QLineEdit& UntilFilter() { return *until_; }
  QCheckBox& PreviewsShown() { return *previews_; }
  // The entries shown, in the order the tree shows them now.
  std::vector<RunHistoryEntry> ShownEntries() const;

 private:
  std::optional<RunHistoryFilter> FilterOrSay();
  void ShowEntries();

  DataAccess& data_;
  Host& host_;
  ReportDialogs dialogs_;
  UndoAsker undo_;
  std::vector<RunHistoryEntry> entries_;
  QLineEdit* month_ = nullptr;
  QLineEdit* class_ = nullptr;
  QComboBox* kind_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* since_ = nullptr;
  QLineEdit* until_ = nullptr;
  QCheckBox* previews_ = nullptr;
  QLabel* count_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QPushButton* undoButton_ = nullptr;
};

}  // namespace tq
