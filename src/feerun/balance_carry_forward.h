#pragma once
// Each student's open balance of the previous month moves into the fee
// month: a brought-forward line (Z2) in the fee month, a carried-forward
// line (Z3) and a closing summary row in the previous month. What an earlier
// run carried out of the previous month is removed first, so the balance is
// read as it stands before any carry-forward.
#include <string>
#include <vector>

#include "common/money.h"

namespace tq {

class DataAccess;
class ResultSet;
struct ClassRun;

struct CarryForwardEntry {
  std::string classNo;
  std::string balanceMonth;
  std::string studNo;
  Money balance;  // owed when positive, a credit when negative
};

std::string CarriedLineDeletion(const ClassRun& run);
std::string CarriedLineCount(const ClassRun& run);
std::string ClosingRowDeletion(const ClassRun& run);
std::string ClosingRowCount(const ClassRun& run);

std::string BalanceQuery(const ClassRun& run);
// Every row of the balance query, read before anything is written.
std::vector<CarryForwardEntry> CarryForwardListOf(ResultSet& rows);

// The count of the student's brought-forward lines in the target month.
std::string BroughtForwardCountQuery(const ClassRun& run, const CarryForwardEntry& entry,
                                     const std::string& targetMonth);
std::string BroughtForwardInsert(const ClassRun& run, const CarryForwardEntry& entry,
                                 const std::string& targetMonth);
std::string CarriedForwardInsert(const ClassRun& run, const CarryForwardEntry& entry);
std::string ClosingRowInsert(const ClassRun& run, const CarryForwardEntry& entry);

void CarryBalancesForward(DataAccess& data, const ClassRun& run);

}  // namespace tq
