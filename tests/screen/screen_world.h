#pragma once
// A screen on a real database: a fresh database with the fee tables, the
// rows a test needs, the program context of user DEMO in branch 01, a host
// that answers every box at once, and the window itself, shown offscreen.
#include <QPoint>
#include <memory>
#include <string>
#include <vector>

#include "data/data_access.h"
#include "data/program_context.h"
#include "screen/main_window.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
class GridControl;
}

namespace tq::test {

// How the tests answer the report's dialogs: printing goes to the PDF file
// `pdfPath` and saving to the CSV file `csvPath`; an empty path cancels.
struct ReportDialogAnswers {
  std::string pdfPath;
  std::string csvPath;
  int printAsks = 0;
  int csvAsks = 0;
  std::string csvNameOffered;
};

class ScreenWorld {
 public:
  explicit ScreenWorld(DatabaseKind kind = DatabaseKind::SQLite);
  ~ScreenWorld();

  Connection& Admin() { return database_->Admin(); }
  const TempFolder& Folder() const { return folder_; }
  ProgramContext& Context() { return context_; }
  RecordingHost& Host() { return host_; }
  DataAccess& Data() { return *data_; }

  // Rows of the tables the screen reads.
  void AddClass(const std::string& key, const std::string& name, const std::string& startDate,
                const std::string& kind, const std::string& year = "94", const std::string& status = "1",
                const std::string& branch = "01");
  void AddClassKind(const std::string& code, const std::string& desc);
  void AddFeeKind(const std::string& code, const std::string& desc, const std::string& feeWay = "2",
                  const std::string& branch = "01");

  // Every row of every table, every column, sorted: what a dump holds.
  std::vector<std::string> Dump();

  // Builds the window, runs its Load and shows it; its report dialogs are
  // answered from ReportAnswers().
  frmTQ47150& OpenWindow();
  frmTQ47150& Window() { return *window_; }
  const ScreenControls& Controls() const { return window_->Controls(); }

  // The texts of the boxes shown so far, and forgetting them.
  std::vector<std::string> BoxTexts() const;
  void ForgetBoxes() { host_.boxes.clear(); }
  ReportDialogAnswers& ReportAnswers() { return reportAnswers_; }

 private:
  TempFolder folder_;
  std::unique_ptr<TestDatabase> database_;
  ProgramContext context_;
  RecordingHost host_;
  std::unique_ptr<DataAccess> data_;
  std::unique_ptr<frmTQ47150> window_;
  ReportDialogAnswers reportAnswers_;
};

// The middle of a data row's first visible cell, in the grid's viewport.
QPoint RowPoint(GridControl& grid, int row, int col = 0);
// A click on a data row, and a drag from one row to another.
void ClickRow(GridControl& grid, int row, int col = 0);
void DragRows(GridControl& grid, int fromRow, int toRow);
// The marks of column `col`, rows 1 to the last, as one text: "v" or "-".
std::string Marks(const GridControl& grid, int col);
// Lets posted events (sent keystrokes, deferred work) through.
void Settle();

}  // namespace tq::test
