#pragma once
// The students' regular fee lines of the fee month: the class template for
// students without summary rows in the fee month and the month before, and
// a copy of the previous month's monthly lines for the others.
#include <string>

namespace tq {

class DataAccess;
struct ClassRun;

std::string TemplateLinesInsert(const ClassRun& run);
std::string PreviousMonthCopyInsert(const ClassRun& run);

// Each executes its insert, then pumps events and pauses 1000 ms.
void WriteTemplateLines(DataAccess& data, const ClassRun& run);
void CopyPreviousMonthLines(DataAccess& data, const ClassRun& run);

// The pause after every insert and update of the fee lines.
inline constexpr int kFeeLinePause = 1000;

}  // namespace tq
