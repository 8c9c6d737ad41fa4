/*
 * Lays a numbering with a header row over QTableWidget: grid row 0 is the horizontal header and
 * grid row r is table row r - 1. The selection lives in row_, the current row, and rowSel_, its
 * other end; mouse and keys move them through SelectRow and SetRowSel, which clamp the row and
 * call ShowSelection to highlight the range. SetFormatString creates the columns, so it has to run
 * before cells are written. PrepareRow puts an item in every data cell, and the cell writers rely
 * on that without a null check.
 */
#include "screen/grid_control.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "screen/twips.h"

namespace tq {

GridControl::GridControl(QWidget* parent) : QTableWidget(parent), twipsPerPixel_(TwipsPerPixelX()) {
  // The grid draws the selection itself from the current row and the other
  // end; the view's own selection handling would fight it.
  setSelectionMode(QAbstractItemView::NoSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab moves on to the next control instead of walking through the cells.
  setTabKeyNavigation(false);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setFocusPolicy(Qt::StrongFocus);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  // Without this the style's minimum section width would widen narrow columns.
  header->setMinimumSectionSize(0);
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setTextElideMode(Qt::ElideNone);
  header->setDefaultAlignment(Qt::AlignCenter);
}

// Each part between bars becomes a column: "^AB|<C" gives a centred AB and a left-aligned C, the
// sign being cut off before the text is measured. A part without a sign is left-aligned.
void GridControl::SetFormatString(const QString& format, int fixedCols) {
  const QStringList parts = format.split(QLatin1Char('|'));
  fixedCols_ = fixedCols;
  setColumnCount(static_cast<int>(parts.size()));
  colWidths_.assign(parts.size(), 0.0);
  alignments_.assign(parts.size(), Qt::AlignLeft | Qt::AlignVCenter);
  // The header must use the font measured here, or its texts would not fit the computed widths.
  horizontalHeader()->setFont(font());
  const QFontMetrics metrics(font());
  // The room a cell leaves around its text, as the header draws it.
  const int padding = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 2;
  for (int col = 0; col < static_cast<int>(parts.size()); ++col) {
    QString text = parts[col];
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (text.startsWith(QLatin1Char('^'))) {
      horizontal = Qt::AlignHCenter;
      text.remove(0, 1);
    } else if (text.startsWith(QLatin1Char('<'))) {
      text.remove(0, 1);
    } else if (text.startsWith(QLatin1Char('>'))) {
      horizontal = Qt::AlignRight;
      text.remove(0, 1);
    }
    alignments_[col] = horizontal | Qt::AlignVCenter;
    auto* headerItem = new QTableWidgetItem(text);
    headerItem->setTextAlignment(alignments_[col]);
    setHorizontalHeaderItem(col, headerItem);
    // Widths are kept in twips: 60 pixels of text with 8 of padding at 15 twips per pixel store
    // 1020, which ApplyColumnWidth turns back into 68 pixels.
    colWidths_[col] = (metrics.horizontalAdvance(text) + padding) * twipsPerPixel_;
    ApplyColumnWidth(col);
  }
  const int rowHeight = metrics.height() + 4;
  // The style's own minimum could otherwise exceed the row height set next.
  verticalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setDefaultSectionSize(rowHeight);
  horizontalHeader()->setFixedHeight(rowHeight + 2);
  // Rows made before this call need items for the new columns and the new alignments.
  for (int tableRow = 0; tableRow < rowCount(); ++tableRow) PrepareRow(tableRow);
}

// SetRows(5) leaves 4 table rows, and a value below 1 counts as 1. Rows that stay keep their text
// and colours; just the added ones are prepared. Both selection ends are then pulled into the data
// rows: if row 9 was current, row 4 is now, and a grid that was empty gets row 1.
void GridControl::SetRows(int rows) {
  const int oldCount = rowCount();
  setRowCount(std::max(rows, 1) - 1);
  for (int tableRow = oldCount; tableRow < rowCount(); ++tableRow) PrepareRow(tableRow);
  const int last = Rows() - 1;
  if (last == 0) {
    row_ = rowSel_ = 0;
  } else {
    row_ = std::clamp(row_, 1, last);
    rowSel_ = std::clamp(rowSel_, 1, last);
  }
  ShowSelection();
}

void GridControl::PrepareRow(int tableRow) {
  const QColor fixedFill = palette().color(QPalette::Button);
  for (int col = 0; col < columnCount(); ++col) {
    QTableWidgetItem* cell = item(tableRow, col);
    // An item already there is kept, and its text with it.
    if (!cell) {
      cell = new QTableWidgetItem();
      setItem(tableRow, col, cell);
    }
    cell->setTextAlignment(alignments_[col]);
    if (col < fixedCols_) {
      // Without the selectable flag the cell is left out of the highlight even though
      // ShowSelection selects whole rows.
      cell->setFlags(Qt::ItemIsEnabled);
      cell->setBackground(fixedFill);
    } else {
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
  }
}

// A cell outside the grid reads as empty text, just as a write outside it is ignored.
QString GridControl::TextMatrix(int row, int col) const {
  const QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
  return cell ? cell->text() : QString();
}

void GridControl::SetTextMatrix(int row, int col, const QString& text) {
  if (col < 0 || col >= columnCount() || row < 0 || row >= Rows()) return;
  if (row == 0) {
    if (QTableWidgetItem* cell = horizontalHeaderItem(col)) cell->setText(text);
    return;
  }
  item(row - 1, col)->setText(text);
}

void GridControl::SelectRow(int row) {
  if (Rows() <= 1) return;
  row_ = rowSel_ = std::clamp(row, 1, Rows() - 1);
  ShowSelection();
}

void GridControl::SetRowSel(int row) {
  if (Rows() <= 1) return;
  rowSel_ = std::clamp(row, 1, Rows() - 1);
  ShowSelection();
}

// The NoSelection mode blocks the view's own selecting, not calls on the selection model, so the
// range is set there directly. Row 5 current with the other end at row 3 selects table rows 2 to
// 4.
void GridControl::ShowSelection() {
  QItemSelectionModel* selection = selectionModel();
  if (!selection) return;
  if (row_ < 1 || rowCount() == 0) {
    selection->clearSelection();
    return;
  }
  const int top = std::min(row_, rowSel_) - 1;
  const int bottom = std::max(row_, rowSel_) - 1;
  selection->select(QItemSelection(model()->index(top, 0), model()->index(bottom, columnCount() - 1)),
                    QItemSelectionModel::ClearAndSelect);
  // NoUpdate moves the current cell without changing the range just selected. The cell is the
  // first one that is not fixed, or the last column if all are fixed.
  selection->setCurrentIndex(model()->index(row_ - 1, std::min(fixedCols_, columnCount() - 1)),
                             QItemSelectionModel::NoUpdate);
  // Scrolling follows the moving end and comes last, since changing the current cell can itself
  // scroll the view.
  scrollTo(model()->index(rowSel_ - 1, 0));
}

double GridControl::ColWidth(int col) const {
  return col >= 0 && col < static_cast<int>(colWidths_.size()) ? colWidths_[col] : 0.0;
}

void GridControl::SetColWidth(int col, double twips) {
  if (col < 0 || col >= static_cast<int>(colWidths_.size())) return;
  // A negative width becomes 0, which hides the column.
  colWidths_[col] = std::max(twips, 0.0);
  ApplyColumnWidth(col);
}

void GridControl::ApplyColumnWidth(int col) {
  // Rounding decides what is hidden: at 15 twips per pixel a width of 7 gives 0 pixels, a width of
  // 8 gives 1.
  const int pixels = static_cast<int>(std::lround(colWidths_[col] / twipsPerPixel_));
  // A column of width 0 is not seen at all, not even as a grid line.
  setColumnHidden(col, pixels == 0);
  if (pixels > 0) horizontalHeader()->resizeSection(col, pixels);
}

void GridControl::SetCellColors(int row, int col, const QColor& fill, const QColor& text) {
  if (row < 1 || row >= Rows() || col < 0 || col >= columnCount()) return;
  QTableWidgetItem* cell = item(row - 1, col);
  cell->setBackground(fill);
  cell->setForeground(text);
}

// The header and places outside the grid answer with an invalid colour.
QColor GridControl::CellFill(int row, int col) const {
  if (row < 1 || row >= Rows() || col < 0 || col >= columnCount()) return QColor();
  return item(row - 1, col)->background().color();
}

QColor GridControl::CellTextColor(int row, int col) const {
  if (row < 1 || row >= Rows() || col < 0 || col >= columnCount()) return QColor();
  return item(row - 1, col)->foreground().color();
}

int GridControl::DataRowAt(int y) const {
  const int tableRow = rowAt(y);
  return tableRow < 0 ? -1 : tableRow + 1;
}

// A press below the last row clears pressedOverRow_, so the moves and the release after it do
// nothing. The base class is not called, which keeps the table's own mouse handling out.
void GridControl::mousePressEvent(QMouseEvent* event) {
  const int row = DataRowAt(event->position().toPoint().y());
  pressedOverRow_ = row > 0;
  if (!pressedOverRow_) return;
  setFocus(Qt::MouseFocusReason);
  // With Shift the current row stays and the range is stretched to the pressed row.
  if (event->modifiers() & Qt::ShiftModifier) {
    SetRowSel(row);
  } else {
    SelectRow(row);
  }
}

void GridControl::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedOverRow_ || event->buttons() == Qt::NoButton) return;
  // Dragging past the top or the bottom edge reaches the next row beyond it.
  const int y = event->position().toPoint().y();
  int row;
  if (y < 0) {
    // With row 4 at the top edge this gives row 3; SetRowSel scrolls it into view, so the next
    // move above the edge reaches row 2.
    row = DataRowAt(0) - 1;
  } else if (y >= viewport()->height()) {
    row = DataRowAt(viewport()->height() - 1) + 1;
  } else {
    row = DataRowAt(y);
  }
  // Blank space below the rows yields -1, or 0 after the step beyond the edge; both mean the last
  // row. Above the first row the answer is row 1.
  if (row < 1) row = y < 0 ? 1 : Rows() - 1;
  if (row != rowSel_) SetRowSel(row);
}

void GridControl::mouseReleaseEvent(QMouseEvent*) {
  if (!pressedOverRow_) return;
  pressedOverRow_ = false;
  // Sent after the range is final, so a listener can read Row and RowSel as the marked range.
  emit MouseReleased();
}

void GridControl::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second click of a double click is a click like the first.
  mousePressEvent(event);
}

void GridControl::keyPressEvent(QKeyEvent* event) {
  if (Rows() <= 1) {
    // QWidget's handler is called rather than the table's, whose cell navigation would move the
    // current cell without updating row_.
    QWidget::keyPressEvent(event);
    return;
  }
  // Space with Ctrl or Alt is not a mark and falls through to the default case below.
  if (event->key() == Qt::Key_Space && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
    // A held space bar marks once, not on and off with every repeat.
    if (!event->isAutoRepeat()) emit MarkKeyPressed();
    return;
  }
  // A page is one row less than fits, so one row stays in sight: height 200 with rows of 20 gives
  // 9. The inner max prevents a division by zero, the outer one makes a page at least one row.
  const int pageRows = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) - 1);
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  // Shift moves the other end of the range and leaves the current row alone.
  const int from = extend ? rowSel_ : row_;
  int target;
  switch (event->key()) {
    case Qt::Key_Up: target = from - 1; break;
    case Qt::Key_Down: target = from + 1; break;
    case Qt::Key_PageUp: target = from - pageRows; break;
    case Qt::Key_PageDown: target = from + pageRows; break;
    case Qt::Key_Home: target = 1; break;
    case Qt::Key_End: target = Rows() - 1; break;
    default: QWidget::keyPressEvent(event); return;
  }
  // The target may lie outside the data rows; both calls clamp it, so Page Up by 9 from row 3
  // gives -6 and ends on row 1.
  if (extend) {
    SetRowSel(target);
  } else {
    SelectRow(target);
  }
}

}  // namespace tq
