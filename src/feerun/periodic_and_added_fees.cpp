/*
 * Builds three SQL statements as text from the ClassRun, each with a function that executes it
 * through ExecuteOrStop and then pauses. A statement that is not carried out throws, so the steps
 * and added kinds after it do not run. The price update changes only lines already in TQT08, while
 * added kinds take their amount straight from TQC05.
 */
#include "feerun/periodic_and_added_fees.h"

#include "common/host.h"
#include "common/text_helpers.h"
#include "data/data_access.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/regular_fee_lines.h"
#include "feerun/run_kept_rows.h"
#include "feerun/statement_pieces.h"

namespace tq {

std::string PeriodicLinesInsert(const ClassRun& run) {
  const std::string feeYm = PasteText(run.feeYm);
  std::string s = TemplateLinesOfEnrolledStudents(run);
  s += " AND A.FEE_WAY='3' AND A.FEE_YYMM LIKE '%" + feeYm + "%'";
  // New and continuing students alike; only the hand-saved are left out.
  s += " and B.STUD_NO NOT IN ";
  s += HandSavedInFeeMonth(run);
  // The outer parentheses keep the OR from bypassing the filters above. AND binds tighter than OR,
  // so the day test narrows the second branch alone: for 200505, status '0' dated 20050501 is
  // charged, another status dated 20050501 is not, and another status dated 20050502 is.
  s += " AND (";
  s += "(B.STATUS_CODE='0' AND Left(B.UPDATE_DATE,6) <= '" + feeYm + "') ";
  s += " OR ";
  s += "(B.STATUS_CODE<>'0' AND Left(B.UPDATE_DATE,6) >= '" + feeYm + "') ";
  s += " AND (Right(B.UPDATE_DATE,2)<>'01' OR (Right(B.UPDATE_DATE,2)='01' AND Left(B.UPDATE_DATE,6) <> '" + feeYm +
       "'))";
  s += ") ";
  s += DropFilter(run);
  return s;
}

std::string NewPriceUpdate(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s;
  // Both amounts are overwritten with the TQC05 price, so an adjustment held in ADJ_AMT does not
  // survive on a matching line.
  s += "UPDATE TQT08 A,TQC05 B SET A.FEE_AMT=B.FEE_AMT,A.ADJ_AMT=B.FEE_AMT";
  s += " WHERE A.BRANCH = '" + PasteText(r.Branch) + "' ";
  s += " AND A.CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  s += " AND FEE_YM = '" + PasteText(run.feeYm) + "'";
  s += " AND A.STUD_NO NOT IN " + run.excludedStudentList;
  s += StudentPart(run, " AND A.STUD_NO = '");
  s += " AND A.BRANCH=B.BRANCH AND A.FEE_KIND=B.FEE_KIND";
  s += " AND LEFT(B.REMK,1)='" + PasteText(r.SFeeMark) + "'";
  return s;
}

std::string AddedKindInsert(const ClassRun& run, const std::string& kind) {
  const FeeRunRequest& r = run.request;
  const std::string branch = PasteText(r.Branch);
  const std::string classNo = PasteText(r.ClassNo);
  const std::string feeYm = PasteText(run.feeYm);
  std::string s;
  s += FeeLineInsertColumnsWithRemark2();
  // A student with three lines in the previous month matches three times; DISTINCT folds the equal
  // rows into one added line.
  s += " SELECT DISTINCT A.BRANCH,A.CLASS_NO,'" + feeYm + "', ";
  s += " A.STUD_NO,'0099','" + PasteText(kind) + "',B.FEE_WAY,B.FEE_AMT,0,B.FEE_AMT,'','', ";
  s += StampValues(run);
  s += " FROM TQT08 A,TQC05 B WHERE 1 = 1 ";
  // Students with any line of the previous month in the class.
  s += " AND A.FEE_YM = '" + PasteText(run.prevFeeYm) + "' ";
  s += " and A.BRANCH = '" + branch + "' ";
  s += " AND A.CLASS_NO = '" + classNo + "' ";
  s += StudentPart(run, " AND A.STUD_NO = '");
  s += " and B.BRANCH = '" + branch + "' ";
  s += " AND B.FEE_KIND = '" + PasteText(kind) + "' ";
  s += " and A.STUD_NO IN (SELECT STUD_NO ";
  s += " FROM TQT02 WHERE 1 = 1 ";
  s += " and BRANCH = '" + branch + "' ";
  s += " AND CLASS_NO = '" + classNo + "' ";
  // Same month rule as in PeriodicLinesInsert: for 200505, a student whose status is not '0' and
  // is dated 200504 gets no added kind, even with lines in 200504.
  s += " AND (";
  s += "(STATUS_CODE='0' AND ";
  s += " Left(UPDATE_DATE,6) <= '" + feeYm + "') ";
  s += " OR ";
  s += "(STATUS_CODE<>'0' AND ";
  s += " Left(UPDATE_DATE,6) >= '" + feeYm + "') ";
  s += " AND (Right(UPDATE_DATE,2)<>'01' ";
  s += " OR (Right(UPDATE_DATE,2)='01' AND ";
  s += " Left(UPDATE_DATE,6) <> '" + feeYm + "'))";
  s += ")) ";
  s += " AND A.STUD_NO NOT IN " + run.excludedStudentList;
  return s;
}

std::vector<std::string> SplitAddedKinds(const std::string& addFeeKind) {
  std::vector<std::string> kinds;
  std::string rest = addFeeKind;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) {
      kinds.push_back(rest);
      rest.clear();
    } else {
      kinds.push_back(rest.substr(0, comma));
      // Erasing the comma too shortens the rest on each pass, so the loop ends.
      rest.erase(0, comma + 1);
    }
  }
  return kinds;
}

void WritePeriodicLines(DataAccess& data, const ClassRun& run) {
  ExecuteOrStop(data, PeriodicLinesInsert(run));
  YieldAndPause(data.HostInterface(), kFeeLinePause);
}

void ApplyNewPrices(DataAccess& data, const ClassRun& run) {
  // With an empty mark the update would compare LEFT(B.REMK,1) with '' and reprice kinds whose
  // remark is empty.
  if (run.request.SFeeMark.empty()) return;
  // Must precede the update, while the lines still hold their old amounts.
  KeepHandLinesRepricedBy(data, run);
  ExecuteOrStop(data, NewPriceUpdate(run));
  YieldAndPause(data.HostInterface(), kFeeLinePause);
}

void AddFeeKinds(DataAccess& data, const ClassRun& run) {
  for (const std::string& kind : SplitAddedKinds(run.request.AddFeeKind)) {
    ExecuteOrStop(data, AddedKindInsert(run, kind));
    YieldAndPause(data.HostInterface(), kFeeLinePause);
  }
}

}  // namespace tq
