#pragma once
// The run report in a window of its own: after a run of the ticked classes,
// and after a preview ("查詢"), whose classes were run, counted and undone.
// One row a class with the figures the batch prints (each "before → after"
// where the class changed it) and a row of totals; the report prints (or
// saves as PDF) and saves as CSV.
#include <QWidget>
#include <functional>
#include <string>

#include "feerun/run_report.h"

class QLabel;
class QPrinter;
class QPushButton;
class QTableWidget;

namespace tq {

class Host;

// The dialogs a report asks through; the tests answer them.
struct ReportDialogs {
  // Lets the clerk choose a printer, or a PDF file; false when cancelled.
  std::function<bool(QPrinter&, QWidget* parent)> choosePrinter;
  // The name of the CSV file to write, or empty when cancelled.
  std::function<QString(QWidget* parent, const QString& suggestedName)> chooseCsvFile;
};
// Qt's print dialog and its dialog for saving a file.
ReportDialogs StandardReportDialogs();

// "執行報表 94/05", or for a preview "試算報表 94/05（預覽，未寫入資料）";
// an undo's "撤銷報表 94/05", its preview's "試算撤銷報表 94/05（預覽，未寫入資料）".
QString ReportTitle(const RunReport& report);
// The name a file of the report is offered under, without its extension
// (執行報表_9405, 試算報表_9405), and that of its CSV file.
QString ReportFileBaseName(const RunReport& report);
QString SuggestedCsvName(const RunReport& report);

// What the report is of, beside its rows.
struct ReportSubject {
  std::string branch;
};

// Draws the report onto the printer's pages: title, branch and month, the
// table (its heads on every page) and the failed classes with their
// reasons. False when the printer (or the PDF file) cannot be opened.
bool PrintRunReport(const RunReport& report, const ReportSubject& subject, QPrinter& printer);

// Asks for a printer and prints; the clerk is told when it fails.
void PrintReportAsked(const RunReport& report, const ReportSubject& subject, const ReportDialogs& dialogs,
                      Host& host, QWidget* parent);
// Asks for a file name and writes the report's CSV (with its byte-order
// mark) into it; the clerk is told when it cannot be written.
void SaveReportCsvAsked(const RunReport& report, const ReportDialogs& dialogs, Host& host, QWidget* parent);

class ReportWindow : public QWidget {
  Q_OBJECT

 public:
  ReportWindow(RunReport report, ReportSubject subject, ReportDialogs dialogs, Host& host,
               QWidget* parent = nullptr);

  const RunReport& Report() const { return report_; }
  QTableWidget* Table() const { return table_; }
  QLabel* Heading() const { return heading_; }
  QPushButton* PrintButton() const { return print_; }
  QPushButton* SaveCsvButton() const { return saveCsv_; }

  void Print();
  void SaveCsv();

 private:
  RunReport report_;
  ReportSubject subject_;
  ReportDialogs dialogs_;
  Host& host_;
  QLabel* heading_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* print_ = nullptr;
  QPushButton* saveCsv_ = nullptr;
};

}  // namespace tq
