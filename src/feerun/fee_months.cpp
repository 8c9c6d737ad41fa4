/*
 * Works out the month pair of a run and the quoted student list that later statements paste
 * straight after NOT IN. The list comes from whatever TQM05 rows the fee month still has when the
 * query runs, so loading it before the automatic rows are removed would exclude too many students.
 */
#include "feerun/fee_months.h"

#include <vector>

#include "common/text_helpers.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/query_rows.h"
#include "feerun/class_run.h"
#include "feerun/statement_pieces.h"

namespace tq {

FeeMonths DeriveFeeMonths(std::string_view feeYmText) {
  FeeMonths months;
  months.feeYm = ToStoredFeeYm(feeYmText);
  months.prevFeeYm = PreviousStoredMonth(months.feeYm);
  return months;
}

std::string ExcludedStudentQuery(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s;
  s += "SELECT STUD_NO ";
  s += " FROM TQM05 WHERE 1 = 1 ";
  s += " and BRANCH = '" + PasteText(r.Branch) + "' ";
  s += " AND FEE_YM = '" + PasteText(run.feeYm) + "' ";
  s += StudentPart(run);
  s += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  // A student with several summary rows, one per fee way, comes back once.
  s += " GROUP BY FEE_YM,STUD_NO ";
  return s;
}

std::string ExcludedStudentListOf(ResultSet& rows) {
  std::vector<std::string> students;
  if (rows.RecordCount() > 0) {
    for (; !rows.Eof(); rows.MoveNext()) {
      if (const DbValue& value = rows.Value(0)) students.push_back(TrimText(*value));
    }
  }
  if (students.empty()) return "('')";
  std::string list = "(";
  for (const std::string& student : students) list += "'" + PasteText(student) + "',";
  // Drops the comma after the last student; the early return above guarantees there is one.
  list.pop_back();
  list += ")";
  return list;
}

std::string LoadExcludedStudentList(DataAccess& data, const ClassRun& run) {
  return ReadQueryRows(data, ExcludedStudentQuery(run), ExcludedStudentListOf);
}

}  // namespace tq
