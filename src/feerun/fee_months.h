#pragma once
// The run's two months, derived from the month as the box shows it, and the
// students of the class whose summary rows of the fee month were saved by
// hand, whom every later step but the prepayment offset leaves alone.
#include <string>
#include <string_view>

namespace tq {

class DataAccess;
class ResultSet;
struct ClassRun;

struct FeeMonths {
  std::string feeYm;      // 9405 and 94/05 give 200505
  std::string prevFeeYm;  // 200504; 200501 gives 200412
};

FeeMonths DeriveFeeMonths(std::string_view feeYmText);

// The students with summary rows of the fee month left after the automatic
// rows are gone.
std::string ExcludedStudentQuery(const ClassRun& run);

// ('S1','S2') from the query's rows; ('') when no row holds a student, so
// that the list is always valid and matches no one.
std::string ExcludedStudentListOf(ResultSet& rows);

// Runs the query and releases the result set before the first insert.
std::string LoadExcludedStudentList(DataAccess& data, const ClassRun& run);

}  // namespace tq
