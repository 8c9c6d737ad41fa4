#pragma once
// Each student's open balance of the previous month moves into the fee
// month: a brought-forward line (Z2) in the fee month, a carried-forward
// line (Z3) and a closing summary row in the previous month. What an earlier
// run carried out of the previous month is removed first, so the balance is
// read as it stands before any carry-forward.
#include <string>

namespace tq {

class DataAccess;
struct ClassRun;

std::string CarriedLineDeletion(const ClassRun& run);
std::string CarriedLineCount(const ClassRun& run);
std::string ClosingRowDeletion(const ClassRun& run);
std::string ClosingRowCount(const ClassRun& run);

// The three rows of every carried balance, each for the whole class in one
// statement: the brought-forward lines (unless the student has one), the
// carried-forward lines and the closing rows.
std::string BroughtForwardInsert(const ClassRun& run);
std::string CarriedForwardInsert(const ClassRun& run);
std::string ClosingRowInsert(const ClassRun& run);

void CarryBalancesForward(DataAccess& data, const ClassRun& run);

}  // namespace tq
