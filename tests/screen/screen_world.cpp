/*
 * Sets up a complete world for the screen's tests: a database with the fee schema in its own
 * folder, a data access object on top of it, and the real window driven by mouse events. Tests
 * insert rows through the Add methods, which write with the Admin connection, and then call
 * OpenWindow, which loads and shows the window. Messages go to the host shared by the window and
 * the data access, where BoxTexts reads them back. The free functions below count grid rows from
 * 1, and those that send input let the events settle before they return.
 */
#include "screen_world.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPrinter>
#include <QTest>
#include <algorithm>

#include "common/text_helpers.h"
#include "feedata/schema.h"
#include "screen/grid_control.h"

namespace tq::test {

// The order matters: the database needs the folder, the connection text comes from the database,
// and DataAccess is built last, from the finished context. The schema is created before the direct
// connection is opened.
ScreenWorld::ScreenWorld(DatabaseKind kind) {
  database_ = std::make_unique<TestDatabase>(kind, folder_);
  CreateFeeSchema(database_->Admin());
  context_.UserId = "DEMO";
  context_.CommandArg2 = "X";
  context_.Branch = "01";
  context_.CommandArg4 = "Y";
  context_.AppFolder = folder_.AppFolder();
  context_.ConnectionText = database_->ConnectionString();
  context_.AccessMode = AccessMode::Direct;
  context_.DirectConnection = OpenDirectConnection(database_->ConnectionString(), folder_.AppFolder());
  data_ = std::make_unique<DataAccess>(context_, host_);
}

// Torn down from the top: the window uses the data access, which uses the connection. The database
// itself is a member and goes after this body, so the connection is closed while it still exists.
ScreenWorld::~ScreenWorld() {
  window_.reset();
  data_.reset();
  context_.DirectConnection.reset();
}

// The key is written to both CLASS_KEY and CLASS_NO, so in these tests a class has the same value
// in both.
void ScreenWorld::AddClass(const std::string& key, const std::string& name, const std::string& startDate,
                           const std::string& kind, const std::string& year, const std::string& status,
                           const std::string& branch) {
  Admin().Execute("INSERT INTO TQM02 (BRANCH, CLASS_KEY, CLASS_NO, CLASS_NAME_CHI, ST_DATE, CLASS_KIND, CLASS_YEAR, "
                  "STATUS_CODE) VALUES (" +
                  QuoteSqlText(branch) + "," + QuoteSqlText(key) + "," + QuoteSqlText(key) + "," +
                  QuoteSqlText(name) + "," + QuoteSqlText(startDate) + "," + QuoteSqlText(kind) + "," +
                  QuoteSqlText(year) + "," + QuoteSqlText(status) + ")");
}

void ScreenWorld::AddClassKind(const std::string& code, const std::string& desc) {
  Admin().Execute("INSERT INTO TQC02 (CLASS_KIND, CLASS_KIND_DESC) VALUES (" + QuoteSqlText(code) + "," +
                  QuoteSqlText(desc) + ")");
}

// Each fee kind gets the amount 100 and an empty remark. A test that needs other values has to
// change the row itself.
void ScreenWorld::AddFeeKind(const std::string& code, const std::string& desc, const std::string& feeWay,
                             const std::string& branch) {
  Admin().Execute("INSERT INTO TQC05 (BRANCH, FEE_KIND, FEE_KIND_DESC, FEE_WAY, FEE_AMT, REMK) VALUES (" +
                  QuoteSqlText(branch) + "," + QuoteSqlText(code) + "," + QuoteSqlText(desc) + "," +
                  QuoteSqlText(feeWay) + ",100,'')");
}

std::vector<std::string> ScreenWorld::Dump() { return DumpTables(Admin()); }

frmTQ47150& ScreenWorld::OpenWindow() {
  window_ = std::make_unique<frmTQ47150>(*data_, host_);
  // Replaces what the window does at the end of the process with nothing, so closing it leaves the
  // test program running.
  window_->SetEndProcess([] {});
  // No dialog may wait for an answer offscreen.
  window_->SetReportDialogs(ReportDialogs{
      .choosePrinter =
          [this](QPrinter& printer, QWidget*) {
            // The answers are read when the window asks, not when it opens, so a test can set them
            // afterwards. An empty pdfPath plays the user who cancels.
            ++reportAnswers_.printAsks;
            if (reportAnswers_.pdfPath.empty()) return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(reportAnswers_.pdfPath));
            return true;
          },
      .chooseCsvFile =
          [this](QWidget*, const QString& suggestedName) {
            ++reportAnswers_.csvAsks;
            reportAnswers_.csvNameOffered = suggestedName.toStdString();
            return QString::fromStdString(reportAnswers_.csvPath);
          },
  });
  window_->Load();
  window_->show();
  // A widget has focus only in an active window, so tests that check hasFocus depend on this.
  window_->activateWindow();
  (void)QTest::qWaitForWindowExposed(window_.get());
  Settle();
  return *window_;
}

std::vector<std::string> ScreenWorld::BoxTexts() const {
  std::vector<std::string> texts;
  for (const ShownBox& box : host_.boxes) texts.push_back(box.text);
  return texts;
}

// Row 1 is item row 0, hence the subtraction. Scrolling comes first because visualItemRect depends
// on the current scroll position, and a row out of view would give a point outside the viewport.
// The item must exist.
QPoint RowPoint(GridControl& grid, int row, int col) {
  grid.scrollToItem(grid.item(row - 1, col));
  return grid.visualItemRect(grid.item(row - 1, col)).center();
}

void ClickRow(GridControl& grid, int row, int col) {
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(grid, row, col));
  Settle();
}

// Sends a press, one move per row and a release. Dragging from 2 to 5 moves over 3, 4 and 5. The
// two rows must differ, as the loop takes a step before it first compares with toRow.
void DragRows(GridControl& grid, int fromRow, int toRow) {
  const QPoint from = RowPoint(grid, fromRow);
  const QPoint to = RowPoint(grid, toRow);
  QWidget* viewport = grid.viewport();
  QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  const int step = fromRow < toRow ? 1 : -1;
  for (int row = fromRow + step;; row += step) {
    const QPoint at = RowPoint(grid, row);
    // A move names no button as its cause but reports the left one as held, which is how Qt
    // describes a drag. The release is the reverse.
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    if (row == toRow) break;
  }
  QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
  Settle();
}

// Row 0 is the heading and is left out, so the first character belongs to row 1. An empty cell
// becomes a dash, which keeps each single-character mark at the place of its row.
std::string Marks(const GridControl& grid, int col) {
  std::string marks;
  for (int row = 1; row < grid.Rows(); ++row) {
    const QString mark = grid.TextMatrix(row, col);
    marks += mark.isEmpty() ? "-" : mark.toStdString();
  }
  return marks;
}

// Handling events can post new ones, so several rounds are made to reach those as well.
void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace tq::test
