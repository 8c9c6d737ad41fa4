#pragma once
// The grid of the class list and of the fee-kind list. It keeps the ways of
// the screen's old grids: row 0 is the one fixed header row and rows 1 and
// on hold the data; cells are read and written by row and column; a current
// row and the row at the other end of a dragged selection; column widths in
// twips, laid out from a format string. Marking is not the grid's business:
// it only tells when a mouse button has gone up over its rows.
#include <QColor>
#include <QTableWidget>
#include <vector>

namespace tq {

class GridControl : public QTableWidget {
  Q_OBJECT

 public:
  explicit GridControl(QWidget* parent = nullptr);

  // "|" separates the columns; a leading "^" centres a column, "<" aligns it
  // left, ">" right; the rest is the header text. Each column is as wide as
  // its header text in the grid's font, blanks included. The first
  // `fixedCols` columns are fixed: drawn like the header, never highlighted.
  void SetFormatString(const QString& format, int fixedCols = 0);

  // Rows and columns as the old grid counted them: the header row included.
  int Rows() const { return rowCount() + 1; }
  int Cols() const { return columnCount(); }
  // 1 leaves the header row alone; new rows are empty.
  void SetRows(int rows);

  QString TextMatrix(int row, int col) const;
  void SetTextMatrix(int row, int col, const QString& text);

  // The current row and the other end of the selection (0 when the grid
  // has no data row).
  int Row() const { return row_; }
  int RowSel() const { return rowSel_; }
  // Makes `row` current and selects it from the first to the last column.
  void SelectRow(int row);
  // Moves the other end of the selection, the current row staying.
  void SetRowSel(int row);

  double ColWidth(int col) const;  // twips
  void SetColWidth(int col, double twips);
  double TwipsPerPixel() const { return twipsPerPixel_; }

  void SetCellColors(int row, int col, const QColor& fill, const QColor& text);
  QColor CellFill(int row, int col) const;
  QColor CellTextColor(int row, int col) const;

 signals:
  // A mouse button, whichever, has gone up after it went down over a data row.
  void MouseReleased();
  // The space bar, the keyboard's way to mark: it stands for a click on the
  // current row (or the rows up to the other end of the selection).
  void MarkKeyPressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ApplyColumnWidth(int col);
  void ShowSelection();
  void PrepareRow(int tableRow);
  // The grid row (1 and on) under a height in the viewport, or -1.
  int DataRowAt(int y) const;

  std::vector<double> colWidths_;
  std::vector<Qt::Alignment> alignments_;
  int fixedCols_ = 0;
  int row_ = 0;
  int rowSel_ = 0;
  bool pressedOverRow_ = false;
  double twipsPerPixel_;
};

}  // namespace tq
