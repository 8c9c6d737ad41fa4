#pragma once
// Ticking classes: the tick of a class is "v" in the mark column of its grid
// row, and nothing else is ever written there. The class-kind boxes follow
// the grid; a click on a box ticks or clears the classes of its kind.
//
// A row whose key (the class number, or the fee-kind code in the picker) is
// empty never gets a tick: the one empty row of an empty grid would hand an
// empty class number to the run.
#include <QString>
#include <array>

namespace tq {

class ClassKindBox;
class GridControl;

inline const QString kTick = QStringLiteral("v");

inline constexpr int kClassKindBoxCount = 16;
using ClassKindBoxes = std::array<ClassKindBox*, kClassKindBoxCount>;

// After a mouse release over the grid: one row toggles its tick, a dragged
// range ticks every row in it (a range never removes a tick).
void ToggleGridMarks(GridControl& grid, int markColumn, int keyColumn);

// "全選" and "全不選": every data row ticked, or every tick removed.
void SetAllMarks(GridControl& grid, int markColumn, int keyColumn, bool ticked);

// Every shown box from the marks of its kind's classes: ticked when all are
// ticked, unticked when none is, grey otherwise.
void SyncClassKindBoxes(const GridControl& grid, const ClassKindBoxes& boxes);

// A clicked box's state applied to the classes of its kind; grey changes
// nothing. The other boxes are left as they are.
void ApplyClassKindBox(GridControl& grid, const ClassKindBox& box);

}  // namespace tq
