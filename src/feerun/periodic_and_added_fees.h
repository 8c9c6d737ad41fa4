#pragma once
// The last fee lines of the fee month: periodic template lines charged in
// the months their template names, current prices for the fee kinds whose
// remark starts with the new-price mark, and the added fee kinds.
#include <string>
#include <vector>

namespace tq {

class DataAccess;
struct ClassRun;

std::string PeriodicLinesInsert(const ClassRun& run);
std::string NewPriceUpdate(const ClassRun& run);
std::string AddedKindInsert(const ClassRun& run, const std::string& kind);

// The added kinds taken apart from the left at ",", unchanged: a,,b gives
// a, the empty code and b; a final comma adds nothing.
std::vector<std::string> SplitAddedKinds(const std::string& addFeeKind);

// Each statement is followed by pumped events and a pause of 1000 ms.
void WritePeriodicLines(DataAccess& data, const ClassRun& run);
// Only when a mark is given.
void ApplyNewPrices(DataAccess& data, const ClassRun& run);
// One insert per kind, in the order of the list.
void AddFeeKinds(DataAccess& data, const ClassRun& run);

}  // namespace tq
