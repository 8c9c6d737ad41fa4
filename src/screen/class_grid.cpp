/*
 * Turns the branch's open classes and class kinds into what the screen shows. The two loaders read
 * the rows for the branch in the data context and pass them straight to the fill functions, which
 * overwrite whatever the grid or the boxes held. No tally of ticks is kept here: the count text is
 * worked out from the grid's own cells at each call.
 */
#include "screen/class_grid.h"

#include <QTableWidgetItem>

#include "data/data_access.h"
#include "screen/class_kind_box.h"
#include "screen/grid_control.h"
#include "screen/qt_text.h"

namespace tq {
namespace {

// The mark column's red text (colour value 000000FF, blue-green-red).
const QColor kMarkTextColour(0xFF, 0x00, 0x00);

// A caption shows "&" itself, not as a keyboard marker.
QString PlainCaption(const std::string& text) { return Q(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

void FillClassGrid(GridControl& grid, const std::vector<ClassListRow>& classes) {
  // Shrinking to the header first drops every old data row, so the rows added next start empty and
  // no tick or tooltip of an earlier list is left.
  grid.SetRows(1);
  grid.SetRows(1 + static_cast<int>(classes.size()));
  int counter = 0;
  for (const ClassListRow& entry : classes) {
    ++counter;
    const int row = counter;
    grid.SetTextMatrix(row, kClassGridNumberColumn, QString::number(counter));
    grid.SetTextMatrix(row, kClassGridMarkColumn, QString());
    grid.SetTextMatrix(row, kClassGridClassColumn, Q(entry.classKey));
    grid.SetTextMatrix(row, kClassGridNameColumn, Q(entry.className));
    // A long name is cut by its column; the whole name shows under the pointer.
    if (QTableWidgetItem* name = grid.item(row - 1, kClassGridNameColumn)) name->setToolTip(Q(entry.className));
    grid.SetTextMatrix(row, kClassGridStartColumn, Q(entry.startDate));
    grid.SetTextMatrix(row, kClassGridKindDescColumn, Q(entry.kindDesc));
    grid.SetTextMatrix(row, kClassGridKindColumn, Q(entry.kindCode));
  }
  const QColor windowColour = grid.palette().color(QPalette::Base);
  for (int row = 1; row < grid.Rows(); ++row) {
    grid.SetCellColors(row, kClassGridMarkColumn, windowColour, kMarkTextColour);
  }
  if (grid.Rows() == 1) grid.SetRows(2);
  grid.SelectRow(1);
  grid.viewport()->update();
}

void FillClassKindBoxes(const ClassKindBoxes& boxes, const std::vector<ClassKind>& kinds) {
  for (ClassKindBox* box : boxes) box->hide();
  // n counts kinds from 1, boxes from 0: with 16 kinds the loop ends at n = 14, which fills box
  // 13; with 3 kinds, boxes 3 to 15 stay hidden.
  for (size_t n = 1; n <= kinds.size() && n <= static_cast<size_t>(kShownClassKindBoxes); ++n) {
    ClassKindBox* box = boxes[n - 1];
    box->setText(PlainCaption(kinds[n - 1].desc));
    box->SetTag(Q(kinds[n - 1].code));
    box->setCheckState(Qt::Unchecked);
    box->show();
  }
}

QString TickedCountText(const GridControl& grid) {
  int ticked = 0;
  int classes = 0;
  for (int row = 1; row < grid.Rows(); ++row) {
    // The row that stands in for an empty list has no class number, so such a grid gives 0／0, not
    // 0／1.
    if (grid.TextMatrix(row, kClassGridClassColumn).isEmpty()) continue;
    ++classes;
    if (grid.TextMatrix(row, kClassGridMarkColumn) == kTick) ++ticked;
  }
  return QStringLiteral("已勾選 %1／%2 班").arg(ticked).arg(classes);
}

void LoadClassGrid(DataAccess& data, GridControl& grid) {
  FillClassGrid(grid, LoadOpenClasses(data, data.Context().Branch));
}

void LoadClassKinds(DataAccess& data, const ClassKindBoxes& boxes) {
  FillClassKindBoxes(boxes, LoadClassKindList(data, data.Context().Branch));
}

}  // namespace tq
