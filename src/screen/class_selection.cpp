/*
 * Sets and clears tick marks and keeps the class-kind boxes in step with them. The marks in the
 * grid are the state: a mouse release, select-all and select-none change the marks first and then
 * recompute the boxes from them, while a box click goes the other way and writes marks for its
 * kind. Ticks are written through Tick, which checks the row's key. The marking functions take
 * their columns as arguments, so the fee-kind picker shares them.
 */
#include "screen/class_selection.h"

#include <algorithm>

#include "screen/class_grid.h"
#include "screen/class_kind_box.h"
#include "screen/grid_control.h"
#include "screen/main_window.h"

namespace tq {
namespace {

bool HasKey(const GridControl& grid, int row, int keyColumn) { return !grid.TextMatrix(row, keyColumn).isEmpty(); }

void Tick(GridControl& grid, int row, int markColumn, int keyColumn) {
  if (HasKey(grid, row, keyColumn)) grid.SetTextMatrix(row, markColumn, kTick);
}

}  // namespace

void ToggleGridMarks(GridControl& grid, int markColumn, int keyColumn) {
  // A drag can run upwards, so the ends are sorted: from row 5 up to row 3 gives top 3 and bottom
  // 5, and rows 3, 4 and 5 are ticked.
  const int top = std::min(grid.Row(), grid.RowSel());
  const int bottom = std::max(grid.Row(), grid.RowSel());
  if (top == bottom) {
    // Both ends are 0 when the grid has no data row; the header must not be marked.
    if (top == 0) return;
    if (!grid.TextMatrix(top, markColumn).isEmpty()) {
      grid.SetTextMatrix(top, markColumn, QString());
    } else {
      Tick(grid, top, markColumn, keyColumn);
    }
  } else {
    for (int row = std::max(top, 1); row <= bottom; ++row) Tick(grid, row, markColumn, keyColumn);
  }
  grid.viewport()->update();
}

void SetAllMarks(GridControl& grid, int markColumn, int keyColumn, bool ticked) {
  for (int row = 1; row < grid.Rows(); ++row) {
    if (ticked) {
      Tick(grid, row, markColumn, keyColumn);
    } else {
      grid.SetTextMatrix(row, markColumn, QString());
    }
  }
  grid.viewport()->update();
}

void SyncClassKindBoxes(const GridControl& grid, const ClassKindBoxes& boxes) {
  for (ClassKindBox* box : boxes) {
    // isHidden tells whether the box itself was hidden; a visibility test would also skip boxes
    // whose window is not on screen yet.
    if (box->isHidden()) continue;
    int kindRows = 0;
    int tickedRows = 0;
    for (int row = 1; row < grid.Rows(); ++row) {
      if (grid.TextMatrix(row, kClassGridKindColumn) != box->Tag()) continue;
      ++kindRows;
      if (grid.TextMatrix(row, kClassGridMarkColumn) == kTick) ++tickedRows;
    }
    // Of three rows, three ticks give a ticked box, none an unticked one, one or two a grey one.
    // This test comes before the zero test, so a kind with no rows, 0 of 0, shows as ticked.
    if (tickedRows == kindRows) {
      box->setCheckState(Qt::Checked);
    } else if (tickedRows == 0) {
      box->setCheckState(Qt::Unchecked);
    } else {
      box->setCheckState(Qt::PartiallyChecked);
    }
  }
}

void ApplyClassKindBox(GridControl& grid, const ClassKindBox& box) {
  const Qt::CheckState state = box.checkState();
  if (state == Qt::PartiallyChecked) return;
  for (int row = 1; row < grid.Rows(); ++row) {
    if (grid.TextMatrix(row, kClassGridKindColumn) != box.Tag()) continue;
    if (state == Qt::Checked) {
      // The class number is the key here, so a row without one stays unticked even when its kind
      // matches.
      Tick(grid, row, kClassGridMarkColumn, kClassGridClassColumn);
    } else {
      grid.SetTextMatrix(row, kClassGridMarkColumn, QString());
    }
  }
  grid.viewport()->update();
}

void frmTQ47150::OnGridMouseReleased() {
  ToggleGridMarks(*c_.grdTQ47150, kClassGridMarkColumn, kClassGridClassColumn);
  SyncClassKindBoxes(*c_.grdTQ47150, c_.chkCLASS_KIND);
}

void frmTQ47150::OnSelectAll() {
  SetAllMarks(*c_.grdTQ47150, kClassGridMarkColumn, kClassGridClassColumn, true);
  SyncClassKindBoxes(*c_.grdTQ47150, c_.chkCLASS_KIND);
}

void frmTQ47150::OnSelectNone() {
  SetAllMarks(*c_.grdTQ47150, kClassGridMarkColumn, kClassGridClassColumn, false);
  SyncClassKindBoxes(*c_.grdTQ47150, c_.chkCLASS_KIND);
}

void frmTQ47150::OnClassKindBoxClicked(int index) { ApplyClassKindBox(*c_.grdTQ47150, *c_.chkCLASS_KIND[index]); }

}  // namespace tq
