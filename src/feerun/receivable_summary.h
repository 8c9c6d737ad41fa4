#pragma once
// The fee month's receivable: one summary row per student and fee way, the
// sum of the student's fee lines of the month, whoever wrote them. Students
// saved by hand keep the rows they have.
#include <string>

namespace tq {

class DataAccess;
struct ClassRun;

std::string ReceivableSummaryInsert(const ClassRun& run);

// Executes the insert, then pumps events and pauses 1000 ms.
void WriteReceivableSummary(DataAccess& data, const ClassRun& run);

}  // namespace tq
