#pragma once
// The class's current students' prepayments not yet applied, whose
// ACTIVE_YM names the class's first three characters, become one offset
// line (Z1) per student in the fee month and are then marked applied to the
// class. Students saved by hand get their offset line as well.
#include <string>

namespace tq {

class DataAccess;
struct ClassRun;

// " FROM TQM06 WHERE ..." of the prepayments the offset takes: the
// branch's unapplied prepayments of the class prefix of the class's
// current students.
std::string PrepaymentsTakingPart(const ClassRun& run);

std::string PrepaymentOffsetInsert(const ClassRun& run);
std::string PrepaymentMarkUpdate(const ClassRun& run);

// In the direct mode the insert and the marking are one unit of work, so a
// prepayment is never marked applied without its offset line. Then events
// are pumped and the run pauses 1000 ms.
void OffsetPrepayments(DataAccess& data, const ClassRun& run);

}  // namespace tq
