#include "feerun/regular_fee_lines.h"

#include "common/host.h"
#include "common/text_helpers.h"
#include "data/data_access.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/statement_pieces.h"

namespace tq {

std::string TemplateLinesInsert(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  const std::string branch = PasteText(r.Branch);
  const std::string classNo = PasteText(r.ClassNo);
  const std::string feeYm = PasteText(run.feeYm);
  std::string s = TemplateLinesOfEnrolledStudents(run);
  s += " AND A.FEE_WAY<>'3'";
  // Students with a summary row of the fee month (saved by hand) or of the
  // month before (continuing students) take no template line.
  s += " and B.STUD_NO NOT IN ";
  s += "(SELECT STUD_NO ";
  s += " FROM TQM05 WHERE 1 = 1 ";
  s += " and BRANCH = '" + branch + "' ";
  s += " AND CLASS_NO = '" + classNo + "' ";
  s += " AND (FEE_YM = '" + feeYm + "' OR FEE_YM = '" + PasteText(run.prevFeeYm) + "') ";
  s += StudentPart(run);
  s += " AND CLASS_NO = '" + classNo + "' ";
  s += " GROUP BY FEE_YM,STUD_NO) ";
  // Started in or before the fee month, or left after it began.
  s += " AND (";
  s += "(B.STATUS_CODE='0' AND Left(B.ST_DATE,6) <='" + feeYm + "') ";
  s += "OR (B.STATUS_CODE<>'0' AND Right(UPDATE_DATE,2)='01' AND Left(UPDATE_DATE,6) > '" + feeYm + "') ";
  s += "OR (B.STATUS_CODE<>'0' AND Right(UPDATE_DATE,2)<>'01' AND Left(UPDATE_DATE,6) >= '" + feeYm + "')";
  s += ") ";
  s += DropFilter(run);
  return s;
}

std::string PreviousMonthCopyInsert(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  const std::string branch = PasteText(r.Branch);
  const std::string classNo = PasteText(r.ClassNo);
  const std::string feeYm = PasteText(run.feeYm);
  std::string s;
  s += FeeLineInsertColumnsWithRemark2();
  s += " SELECT  A.BRANCH,A.CLASS_NO,'" + feeYm + "', ";
  s += " A.STUD_NO,A.DATA_SEQ,A.FEE_KIND,A.FEE_WAY,";
  s += " A.FEE_AMT,0, ";
  s += "A.FEE_AMT,'',REMK2, ";
  s += StampValues(run);
  s += " FROM TQT08 A WHERE 1 = 1 ";
  s += " and A.BRANCH = '" + branch + "' ";
  s += " AND A.CLASS_NO = '" + classNo + "' ";
  // A given student narrows the copied lines too, not only the hand-saved test.
  s += StudentPart(run, " AND A.STUD_NO = '");
  s += " AND FEE_WAY = '2'";
  // Billable in the fee month by the enrolment's status date.
  s += " and A.STUD_NO IN (SELECT STUD_NO ";
  s += " FROM TQT02 WHERE 1 = 1 ";
  s += " and BRANCH = '" + branch + "' ";
  s += " AND CLASS_NO = '" + classNo + "' ";
  s += " AND (";
  s += "(STATUS_CODE='0' AND Left(UPDATE_DATE,6) <= '" + feeYm + "') ";
  s += " OR ";
  s += "(STATUS_CODE<>'0' AND Left(UPDATE_DATE,6) >= '" + feeYm + "') ";
  s += " AND (Right(UPDATE_DATE,2)<>'01' OR (Right(UPDATE_DATE,2)='01' AND Left(UPDATE_DATE,6) <> '" + feeYm +
       "'))";
  s += ")) ";
  // Not saved by hand in the fee month.
  s += " and A.STUD_NO NOT IN ";
  s += HandSavedInFeeMonth(run);
  s += " AND FEE_YM = '" + PasteText(run.prevFeeYm) + "' ";
  s += DropFilter(run);
  // The system's own kinds (balances, offsets) are never copied.
  s += " and Left(A.FEE_KIND,1) not in ('Z') ";
  return s;
}

void WriteTemplateLines(DataAccess& data, const ClassRun& run) {
  ExecuteOrStop(data, TemplateLinesInsert(run));
  YieldAndPause(data.HostInterface(), kFeeLinePause);
}

void CopyPreviousMonthLines(DataAccess& data, const ClassRun& run) {
  ExecuteOrStop(data, PreviousMonthCopyInsert(run));
  YieldAndPause(data.HostInterface(), kFeeLinePause);
}

}  // namespace tq
