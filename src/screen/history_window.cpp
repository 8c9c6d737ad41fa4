/*
 * Lists the branch's run history in a read-only table that a button loads again. The constructor
 * builds the widgets, fills the table through Reload and only then sizes the window, because the
 * width is summed from columns that Reload has fitted to their text. Later reloads refit the
 * columns but leave the window's size alone. The branch is read at each load, whereas the title
 * keeps the one from construction.
 */
#include "screen/history_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "data/data_access.h"
#include "data/db_error.h"
#include "data/sql_error_box.h"
#include "feerun/run_history.h"
#include "feerun/run_history_text.h"
#include "screen/qt_text.h"
#include "screen/screen_fonts.h"

namespace tq {

HistoryWindow::HistoryWindow(DataAccess& data, Host& host, QWidget* parent)
    : QWidget(parent, Qt::Window), data_(data), host_(host) {
  setObjectName(QStringLiteral("frmRunHistory"));
  // Closing deletes the window, so it has to be created with new, and a plain pointer kept to it
  // dangles afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title = Q("轉檔紀錄 分校 " + data_.Context().Branch);
  setWindowTitle(title);
  setFont(ScreenFont(kNewMingFace, kDefaultPointSize));

  auto* column = new QVBoxLayout(this);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("lblTitle"));
  // The title contains the branch; plain text keeps a label from reading characters in it as
  // markup.
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(ScreenFont(kNewMingFace, 12, true));
  column->addWidget(heading);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("lblCount"));
  count_->setTextFormat(Qt::PlainText);
  column->addWidget(count_);

  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("grdHistory"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  // The stretch gives the table the spare height when the window grows.
  column->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  auto* reload = new QPushButton(Q("重新整理"), this);
  reload->setObjectName(QStringLiteral("cmdReload"));
  auto* close = new QPushButton(Q("關閉"), this);
  close->setObjectName(QStringLiteral("cmdClose"));
  buttons->addWidget(reload);
  buttons->addStretch(1);
  buttons->addWidget(close);
  column->addLayout(buttons);
  connect(reload, &QPushButton::clicked, this, &HistoryWindow::Reload);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  close->setFocus(Qt::OtherFocusReason);

  Reload();
  // The frame and the vertical scroll bar are counted too, so the columns fit without sideways
  // scrolling unless the limit below cuts the width.
  int width = 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width();
  for (int col = 0; col < table_->columnCount(); ++col) width += table_->columnWidth(col);
  const QMargins margins = column->contentsMargins();
  width += margins.left() + margins.right();
  // At most nine tenths of the usable screen width: 1920 pixels allow 1728.
  if (const QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
  table_->setMinimumHeight(360);
  // The height hint is taken after the table's minimum height is set, so it includes those 360
  // pixels.
  resize(width, sizeHint().height());
}

// The query runs before the table is touched: when it fails, the error is shown and the earlier
// rows and count stay. At construction that leaves an empty table, and the window still opens.
void HistoryWindow::Reload() {
  std::vector<RunHistoryEntry> history;
  try {
    history = ReadRunHistory(data_, {.branch = data_.Context().Branch});
  } catch (const DbError& error) {
    ShowSqlErrorBox(host_, error);
    return;
  }
  const std::vector<std::string> heads = RunHistoryHeads();
  const std::vector<std::vector<std::string>> rows = RunHistoryRows(history);
  // clear drops cells and headings but keeps the table's dimensions, so both counts are set anew,
  // before the items, which need an existing cell to go into.
  table_->clear();
  table_->setColumnCount(static_cast<int>(heads.size()));
  table_->setRowCount(static_cast<int>(rows.size()));
  for (size_t col = 0; col < heads.size(); ++col) {
    table_->setHorizontalHeaderItem(static_cast<int>(col), new QTableWidgetItem(Q(heads[col])));
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t col = 0; col < rows[r].size(); ++col) {
      // The table takes ownership of each item and deletes it at the next clear.
      table_->setItem(static_cast<int>(r), static_cast<int>(col), new QTableWidgetItem(Q(rows[r][col])));
    }
  }
  table_->resizeColumnsToContents();
  count_->setText(history.empty() ? Q("沒有轉檔紀錄") : Q("共 " + std::to_string(history.size()) + " 筆，新的在上"));
}

}  // namespace tq
