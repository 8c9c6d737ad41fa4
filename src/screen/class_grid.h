#pragma once
// The class grid grdTQ47150 and the class-kind boxes: the branch's open
// classes with their running numbers, tick marks, start dates and kinds.
#include <QString>
#include <vector>

#include "feerun/branch_lists.h"
#include "screen/class_selection.h"

namespace tq {

class DataAccess;
class GridControl;

inline const QString kClassGridFormat = QStringLiteral(
    "^序號|^選擇|<班級編號        |<班級名稱           |^開班日期 |<班級種類                     |<KIND         ");

inline constexpr int kClassGridNumberColumn = 0;
inline constexpr int kClassGridMarkColumn = 1;
inline constexpr int kClassGridClassColumn = 2;
inline constexpr int kClassGridNameColumn = 3;
inline constexpr int kClassGridStartColumn = 4;
inline constexpr int kClassGridKindDescColumn = 5;
inline constexpr int kClassGridKindColumn = 6;

// At most fourteen kinds get a box (boxes 0 to 13); later kinds' classes
// are ticked in the grid alone.
inline constexpr int kShownClassKindBoxes = 14;

// The rows as the grid shows them: numbered from 1, marks empty, the mark
// column red on the window colour; an empty list leaves one empty row, so
// that the grid always has a row 1. Row 1 becomes current.
void FillClassGrid(GridControl& grid, const std::vector<ClassListRow>& classes);

// Boxes 0 to 13 for the first fourteen kinds in code order, unticked; the
// other boxes hidden.
void FillClassKindBoxes(const ClassKindBoxes& boxes, const std::vector<ClassKind>& kinds);

// Beside the grid: "已勾選 3／93 班".
QString TickedCountText(const GridControl& grid);

// The two loaders of the window's Load. They raise DbError when their query
// fails.
void LoadClassGrid(DataAccess& data, GridControl& grid);
void LoadClassKinds(DataAccess& data, const ClassKindBoxes& boxes);

}  // namespace tq
