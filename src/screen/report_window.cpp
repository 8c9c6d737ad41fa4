/*
 * Turns the report of a run, a trial run or an undo into a window with a table, into printed pages
 * and into a CSV file. The window and the paper take their heads and rows from the same helpers,
 * so both show the same cells in the same order, while the CSV text comes ready made from
 * ReportCsv. The window keeps the report it is built from, and its buttons hand that report to
 * PrintReportAsked and SaveReportCsvAsked. These first ask through the functions in ReportDialogs,
 * stop silently when the clerk cancels, and tell the host only when the work itself fails.
 */
#include "screen/report_window.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "common/host.h"
#include "feerun/class_loop.h"
#include "feerun/run_report_text.h"
#include "screen/qt_text.h"
#include "screen/screen_fonts.h"
#include "screen/screen_texts.h"

namespace tq {
namespace {

// One red for failures in the table, in the label above it and on paper.
const QColor kFailureColour(0xC0, 0x00, 0x00);

// The cells of a row, in the order of ReportTableHeads.
std::vector<QString> Cells(const ReportTableRow& row) {
  // The order matters beyond the heads: ColumnAlignment takes the first two cells as words, and
  // FillTable colours cell 1 as the outcome. A cell added here needs a head too, since the paper's
  // widths are counted from the heads.
  return {Q(row.classNo), Q(row.outcome),    Q(row.students), Q(row.lines),
          Q(row.receivable), Q(row.carried), Q(row.offset)};
}

std::vector<QString> Heads() {
  std::vector<QString> heads;
  for (const std::string& head : ReportTableHeads()) heads.push_back(Q(head));
  return heads;
}

// The class and its outcome read from the left; the figures line up on the right.
Qt::Alignment ColumnAlignment(size_t col) {
  return (col < 2 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
}

std::string MonthAndBranch(const RunReport& report, const ReportSubject& subject) {
  return "分校 " + subject.branch + "　年月 " + report.feeYmText;
}

// Undo is tested first because an undo can itself be a trial; testing dryRun first would describe
// a trial undo as a trial run.
QString HeadingText(const RunReport& report, const ReportSubject& subject) {
  if (report.undo) {
    return Q(MonthAndBranch(report, subject) +
             (report.dryRun ? "　試算撤銷結果：每格為目前的數字 → 撤銷後將有的數字，未變動的只列一個數字。試算未寫入任何資料。"
                            : "　撤銷結果：每格為撤銷前 → 撤銷後的數字，未變動的只列一個數字。"));
  }
  if (report.dryRun) {
    return Q(MonthAndBranch(report, subject) +
             "　試算結果：每格為目前的數字 → 轉檔後將有的數字，未變動的只列一個數字。試算未寫入任何資料。");
  }
  return Q(MonthAndBranch(report, subject) + "　轉檔結果：每格為轉檔前 → 轉檔後的數字，未變動的只列一個數字。");
}

// The failed classes with their step and reason, or empty text.
QString FailuresText(const RunReport& report) {
  // The line break goes in only when both parts are there. Each entry stays on lines of its own,
  // which PrintRunReport relies on when it splits the text at the breaks.
  std::string text = FailedClassCount(report) > 0 ? FailedClassesText(report) : std::string();
  if (UnconfirmedClassCount(report) > 0) text += (text.empty() ? "" : "\n") + UnconfirmedClassesText(report);
  return Q(text);
}

// Relies on the order of ReportTableRows: row r belongs to report.classes[r], and the last row
// holds the totals. The items passed to the table belong to it from then on.
void FillTable(QTableWidget& table, const RunReport& report) {
  const std::vector<QString> heads = Heads();
  const std::vector<ReportTableRow> rows = ReportTableRows(report);
  table.setColumnCount(static_cast<int>(heads.size()));
  table.setRowCount(static_cast<int>(rows.size()));
  for (size_t col = 0; col < heads.size(); ++col) {
    auto* head = new QTableWidgetItem(heads[col]);
    head->setTextAlignment(Qt::AlignCenter);
    table.setHorizontalHeaderItem(static_cast<int>(col), head);
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<QString> cells = Cells(rows[r]);
    // With four rows, r = 3 is the totals row: it is set in bold and never marked as failed.
    const bool totals = r + 1 == rows.size();
    for (size_t col = 0; col < cells.size(); ++col) {
      auto* item = new QTableWidgetItem(cells[col]);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      item->setTextAlignment(ColumnAlignment(col));
      if (totals) {
        QFont bold = table.font();
        bold.setBold(true);
        item->setFont(bold);
      }
      table.setItem(static_cast<int>(r), static_cast<int>(col), item);
    }
    // A failed class names its step and reason where it shows "失敗".
    if (!totals && r < report.classes.size() && !report.classes[r].outcome.done) {
      const ClassRunOutcome& outcome = report.classes[r].outcome;
      // The loop above has already put an item into column 1, so there is one to colour. The tool
      // tip reads step, comma, reason, or the reason alone when no step is named.
      QTableWidgetItem* word = table.item(static_cast<int>(r), 1);
      word->setForeground(kFailureColour);
      word->setToolTip(Q((outcome.failedStep.empty() ? std::string() : outcome.failedStep + "，") + outcome.reason));
    }
  }
  table.setEditTriggers(QAbstractItemView::NoEditTriggers);
  table.setSelectionBehavior(QAbstractItemView::SelectRows);
  table.setWordWrap(false);
  table.verticalHeader()->hide();
  // Must follow the filling, as it measures the cells; the window's constructor then adds up these
  // widths to find its own.
  table.resizeColumnsToContents();
}

// The page, in the printer's pixels, with the origin at its top left.
QRectF PaintArea(const QPrinter& printer) {
  // Only the size is taken: the painter's origin already lies at the corner of the printable area,
  // so adding the margins' offset would shift everything twice.
  return QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
}

// The report's table on paper: the widths of its columns in the printer's
// pixels, in a font small enough for the table to fit the page's width.
struct PaperTable {
  QFont font;
  // Each width includes the padding on both sides of the text.
  std::vector<qreal> widths;
  qreal padding = 0;
  qreal rowHeight = 0;
};

// Measures the whole table at 10 points and shrinks the font until the widths fit the page. The
// first line must be there, as it sets the number of columns. At 5 points the layout is taken as
// it is, even if it is still too wide.
PaperTable LayOutPaperTable(const std::vector<std::vector<QString>>& lines, QPrinter& printer, qreal pageWidth) {
  PaperTable paper;
  paper.font = ScreenFont(kNewMingFace, 10);
  for (;;) {
    // Measured for the printer, not the screen, so that the widths are in the same pixels as the
    // page.
    const QFontMetricsF metrics(paper.font, &printer);
    paper.padding = metrics.horizontalAdvance(QLatin1Char('0'));
    paper.rowHeight = metrics.height() * 1.6;
    paper.widths.assign(lines.front().size(), 0);
    for (const auto& line : lines) {
      for (size_t col = 0; col < line.size(); ++col) {
        paper.widths[col] = std::max(paper.widths[col], metrics.horizontalAdvance(line[col]) + 2 * paper.padding);
      }
    }
    qreal total = 0;
    for (const qreal width : paper.widths) total += width;
    const qreal size = paper.font.pointSizeF();
    if (total <= pageWidth || size <= 5) return paper;
    // A table of 1250 on a page of 1000 takes 10 points to 8. One of 1010 would only ask for 0.99,
    // so 0.97 applies and gives 9.7: each round shrinks by at least 3 percent, and the loop ends
    // even where text widths do not follow the font size exactly.
    paper.font.setPointSizeF(std::max(5.0, size * std::min(0.97, pageWidth / total)));
  }
}

}  // namespace

ReportDialogs StandardReportDialogs() {
  return {
      .choosePrinter =
          [](QPrinter& printer, QWidget* parent) {
            QPrintDialog dialog(&printer, parent);
            dialog.setWindowTitle(Q("列印報表"));
            return dialog.exec() == QDialog::Accepted;
          },
      .chooseCsvFile =
          [](QWidget* parent, const QString& suggestedName) {
            QFileDialog dialog(parent, Q("另存 CSV"), QDir::home().filePath(suggestedName), Q("CSV 檔 (*.csv)"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("csv"));
            // Cancelling gives an empty path, which SaveReportCsvAsked takes as nothing to do.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
            return dialog.selectedFiles().first();
          },
  };
}

QString ReportTitle(const RunReport& report) {
  if (report.undo) {
    return Q(report.dryRun ? "試算撤銷報表 " + report.feeYmText + "（預覽，未寫入資料）" : "撤銷報表 " + report.feeYmText);
  }
  if (report.dryRun) return Q("試算報表 " + report.feeYmText + "（預覽，未寫入資料）");
  return Q("執行報表 " + report.feeYmText);
}

// The slash would be read as a folder in a file name, so 94/05 becomes 9405 and a real run gives
// 執行報表_9405.
QString ReportFileBaseName(const RunReport& report) {
  QString month = Q(report.feeYmText).trimmed();
  month.remove(QLatin1Char('/'));
  if (report.undo) return Q(report.dryRun ? "試算撤銷報表_" : "撤銷報表_") + month;
  return Q(report.dryRun ? "試算報表_" : "執行報表_") + month;
}

QString SuggestedCsvName(const RunReport& report) { return ReportFileBaseName(report) + QStringLiteral(".csv"); }

// Draws from top to bottom with one running position y, which drawLine and newPage move along.
// False means that printing could not start, could not be finished, or left the printer in error.
bool PrintRunReport(const RunReport& report, const ReportSubject& subject, QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRectF page = PaintArea(printer);

  std::vector<std::vector<QString>> lines = {Heads()};
  for (const ReportTableRow& row : ReportTableRows(report)) lines.push_back(Cells(row));
  const PaperTable paper = LayOutPaperTable(lines, printer, page.width());
  QFont bold = paper.font;
  bold.setBold(true);
  QFont title = ScreenFont(kNewMingFace, 14, true);
  const qreal bodyBottom = page.height() - paper.rowHeight;  // the page number below

  int pageNumber = 1;
  qreal y = 0;
  auto drawPageNumber = [&] {
    painter.setFont(paper.font);
    painter.drawText(QRectF(0, bodyBottom, page.width(), paper.rowHeight), Qt::AlignCenter,
                     Q("第 " + std::to_string(pageNumber) + " 頁"));
  };
  // The number is drawn before the page is turned, because a finished page cannot be drawn on
  // again. The heads are left to the caller: the table repeats them, the failures do not.
  auto newPage = [&] {
    drawPageNumber();
    printer.newPage();
    ++pageNumber;
    y = 0;
  };
  auto drawLine = [&](const std::vector<QString>& cells, const QFont& font) {
    painter.setFont(font);
    qreal x = 0;
    for (size_t col = 0; col < cells.size(); ++col) {
      painter.drawText(QRectF(x + paper.padding, y, paper.widths[col] - 2 * paper.padding, paper.rowHeight),
                       ColumnAlignment(col), cells[col]);
      x += paper.widths[col];
    }
    y += paper.rowHeight;
  };
  auto drawHeads = [&] {
    drawLine(lines.front(), bold);
    painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
  };

  painter.setFont(title);
  const qreal titleHeight = QFontMetricsF(title, &printer).height() * 1.5;
  painter.drawText(QRectF(0, y, page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, ReportTitle(report));
  y += titleHeight;
  painter.setFont(paper.font);
  const QString printed = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
  painter.drawText(QRectF(0, y, page.width(), paper.rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   Q(MonthAndBranch(report, subject) + "　列印時間 ") + printed);
  y += paper.rowHeight * 1.5;
  drawHeads();
  for (size_t i = 1; i < lines.size(); ++i) {
    // Tested before drawing, so that no row runs into the page number. With bodyBottom at 960 and
    // rows of 40, a row at 920 still fits, while one at 930 starts a new page.
    if (y + paper.rowHeight > bodyBottom) {
      newPage();
      drawHeads();
    }
    const bool totals = i + 1 == lines.size();
    if (totals) painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
    drawLine(lines[i], totals ? bold : paper.font);
  }

  // Each failed class with its reason, line by line onto as many pages as
  // they take.
  const QString failures = FailuresText(report);
  if (!failures.isEmpty()) y += paper.rowHeight;
  for (const QString& line : failures.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    painter.setFont(paper.font);
    // The wrapped height depends on the font set just before, so that has to come first.
    const qreal height =
        painter.boundingRect(QRectF(0, 0, page.width(), page.height()), Qt::TextWordWrap, line).height();
    // At the top of a page the text is drawn even if it is too tall, since turning the page would
    // only leave an empty one behind.
    if (y + height > bodyBottom && y > 0) newPage();
    painter.setFont(paper.font);
    painter.setPen(kFailureColour);
    painter.drawText(QRectF(0, y, page.width(), height), Qt::TextWordWrap, line);
    // Back to black before the next newPage or the closing page number, which draw with whatever
    // pen is set.
    painter.setPen(Qt::black);
    y += height;
  }
  // newPage numbers only the pages it leaves, so the last one gets its number here.
  drawPageNumber();
  // The painter must end first: that closes the document, and the printer's state is read after
  // it.
  return painter.end() && printer.printerState() != QPrinter::Error;
}

void PrintReportAsked(const RunReport& report, const ReportSubject& subject, const ReportDialogs& dialogs,
                      Host& host, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  // Seven columns of "before → after" read best across the page.
  printer.setPageOrientation(QPageLayout::Landscape);
  // The print dialog offers a PDF file named after the document.
  printer.setDocName(ReportFileBaseName(report));
  // A missing chooser counts as a cancelled dialog.
  if (!dialogs.choosePrinter || !dialogs.choosePrinter(printer, parent)) return;
  if (PrintRunReport(report, subject, printer)) return;
  // A PDF has no printer to name, so the message names the file instead.
  const QString target = printer.outputFormat() == QPrinter::PdfFormat
                             ? QDir::toNativeSeparators(printer.outputFileName())
                             : printer.printerName();
  host.ShowMessage("無法列印報表，請確認印表機或檔案可以使用：\n" + S(target), kNoticeCaption, MessageIcon::None);
}

void SaveReportCsvAsked(const RunReport& report, const ReportDialogs& dialogs, Host& host, QWidget* parent) {
  const QString path = dialogs.chooseCsvFile ? dialogs.chooseCsvFile(parent, SuggestedCsvName(report)) : QString();
  if (path.isEmpty()) return;
  const std::string csv = ReportCsv(report);
  // Written whole or not at all: a file left half written would read as a
  // report with classes missing.
  QSaveFile file(path);
  // The data goes to a temporary file, and commit puts it in the place of the chosen one. If
  // opening, a short write or the commit fails, an earlier file of that name stays as it was.
  const bool written = file.open(QIODevice::WriteOnly) &&
                       file.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) &&
                       file.commit();
  if (!written) {
    host.ShowMessage("無法寫入檔案，請確認資料夾存在且可以寫入：\n" + S(QDir::toNativeSeparators(path)), kNoticeCaption,
                     MessageIcon::None);
  }
}

// The arguments are moved into the members, so the body reads report_ and subject_, never the
// emptied parameters.
ReportWindow::ReportWindow(RunReport report, ReportSubject subject, ReportDialogs dialogs, Host& host,
                           QWidget* parent)
    : QWidget(parent, Qt::Window),
      report_(std::move(report)),
      subject_(std::move(subject)),
      dialogs_(std::move(dialogs)),
      host_(host) {
  setObjectName(report_.dryRun ? QStringLiteral("frmPreview") : QStringLiteral("frmReport"));
  // Closing deletes the window, so it has to be created with new and not used after it is closed.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ReportTitle(report_));
  setFont(ScreenFont(kNewMingFace, kDefaultPointSize));

  auto* column = new QVBoxLayout(this);
  // The title inside the window too: a preview must not be taken for a run.
  auto* title = new QLabel(ReportTitle(report_), this);
  title->setObjectName(QStringLiteral("lblTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(ScreenFont(kNewMingFace, 12, true));
  column->addWidget(title);
  heading_ = new QLabel(HeadingText(report_, subject_), this);
  heading_->setObjectName(QStringLiteral("lblHeading"));
  heading_->setTextFormat(Qt::PlainText);
  heading_->setWordWrap(true);
  column->addWidget(heading_);

  const QString failures = FailuresText(report_);
  if (!failures.isEmpty()) {
    auto* failed = new QLabel(failures, this);
    failed->setObjectName(QStringLiteral("lblFailed"));
    // Keeps characters such as < in a reason from being read as markup.
    failed->setTextFormat(Qt::PlainText);
    failed->setWordWrap(true);
    QPalette palette = failed->palette();
    palette.setColor(QPalette::WindowText, kFailureColour);
    failed->setPalette(palette);
    column->addWidget(failed);
  }

  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("grdReport"));
  FillTable(*table_, report_);
  column->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  print_ = new QPushButton(Q("列印"), this);
  print_->setObjectName(QStringLiteral("cmdPrint"));
  saveCsv_ = new QPushButton(Q("另存 CSV"), this);
  saveCsv_->setObjectName(QStringLiteral("cmdSaveCsv"));
  auto* close = new QPushButton(Q("關閉"), this);
  close->setObjectName(QStringLiteral("cmdClose"));
  buttons->addWidget(print_);
  buttons->addWidget(saveCsv_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  column->addLayout(buttons);
  connect(print_, &QPushButton::clicked, this, &ReportWindow::Print);
  connect(saveCsv_, &QPushButton::clicked, this, &ReportWindow::SaveCsv);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // The window opens with nothing chosen in the table, ready to be closed.
  close->setFocus(Qt::OtherFocusReason);

  // Wide enough for every column, as far as the screen allows, and tall
  // enough for a dozen classes before the table scrolls.
  int tableWidth = 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width();
  for (int col = 0; col < table_->columnCount(); ++col) tableWidth += table_->columnWidth(col);
  // Thirteen rows are a dozen classes and the totals.
  const int shownRows = std::min(table_->rowCount(), 13);
  const int tableHeight = 2 * table_->frameWidth() + table_->horizontalHeader()->sizeHint().height() +
                          shownRows * table_->verticalHeader()->defaultSectionSize();
  // Thirteen rows of 30 pixels with heads of 25 would need 415, so the minimum stays at 400 and
  // the table scrolls.
  table_->setMinimumHeight(std::min(tableHeight, 400));
  const QMargins margins = column->contentsMargins();
  int width = tableWidth + margins.left() + margins.right();
  // On a screen 1920 wide the window stops at 1728; wider tables scroll sideways.
  if (const QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
  // The height is asked for last, once the table's minimum height is part of the layout.
  resize(width, sizeHint().height());
}

void ReportWindow::Print() { PrintReportAsked(report_, subject_, dialogs_, host_, this); }

void ReportWindow::SaveCsv() { SaveReportCsvAsked(report_, dialogs_, host_, this); }

}  // namespace tq
