/*
 * Builds the SQL text that the run's insert statements are put together from, and executes none of
 * it. Each function reads the request, fee month, user id or clock from the ClassRun and returns a
 * string for its caller to append to. The insert column lists and the value lists are written
 * apart and match only by position, so a change to one needs the same change in the other.
 */
#include "feerun/statement_pieces.h"

#include "common/stamp_clock.h"
#include "common/text_helpers.h"
#include "common/utf8_text.h"
#include "feedata/fee_codes.h"
#include "feerun/class_run.h"

namespace tq {

// The fragment must end with an opening quote, which the piece added after the number closes: "
// AND B.STUD_NO = '" and 1001 give " AND B.STUD_NO = '1001' ". Without a student the statement
// covers the whole class.
std::string StudentPart(const ClassRun& run, std::string_view fragment) {
  if (run.request.StudNo.empty()) return std::string();
  std::string s;
  s += fragment;
  s += PasteText(run.request.StudNo);
  s += "' ";
  return s;
}

std::string DropFilter(const ClassRun& run) {
  if (run.request.DelFeeKind.empty()) return std::string();
  // The quotes inside a code are doubled before the commas become the
  // list's own quotes.
  const std::string pasted = PasteText(run.request.DelFeeKind);
  std::string kinds;
  for (const char c : pasted) {
    // A1,B2 becomes A1','B2 here, and the outer quotes added below complete the list. The
    // statement must name its fee line table A.
    if (c == ',') {
      kinds += "','";
    } else {
      kinds += c;
    }
  }
  std::string s;
  s += "  and A.FEE_KIND NOT IN  ('";
  s += kinds;
  s += "')";
  return s;
}

namespace {

// A stamp's date and time, read from the clock as the piece is built.
std::string DateAndTime(const ClassRun& run) {
  std::string s = run.clock.Today();
  s += "' , '";
  s += run.clock.Now();
  return s;
}

}  // namespace

std::string StampValuesOpen(const ClassRun& run) {
  // The made stamp, then the changed one: each read in its turn.
  std::string s = "'" + std::string(fee::kAutoEntryId) + "' , '" + DateAndTime(run);
  // A statement of its own, because the operands of one + chain may be evaluated in any order and
  // the clock has to be read for the made stamp first.
  s += "' , '" + PasteText(run.userId) + "' , '" + DateAndTime(run);
  return s;
}

std::string StampValues(const ClassRun& run) { return StampValuesOpen(run) + "' "; }

namespace {

// The remark columns must bring their own trailing comma, since ENTRY_ID follows them directly.
std::string FeeLineColumns(std::string_view remarks) {
  std::string s;
  s += "Insert Into TQT08 ( BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,";
  s += " FEE_AMT,DISC_AMT,ADJ_AMT,";
  s += remarks;
  s += " ENTRY_ID, ENTRY_DATE, ENTRY_TIME, ";
  s += " MODIFY_ID, MODIFY_DATE, MODIFY_TIME ) ";
  return s;
}

}  // namespace

std::string FeeLineInsertColumns() { return FeeLineColumns("REMK,"); }

std::string FeeLineInsertColumnsWithRemark2() { return FeeLineColumns("REMK,REMK2,"); }

std::string SummaryRowInsertColumns() {
  std::string s;
  s += " INSERT INTO TQM05 (BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,"
       "ACCT_EMP,";
  s += " ENTRY_ID, ENTRY_DATE, ENTRY_TIME, ";
  s += " MODIFY_ID, MODIFY_DATE, MODIFY_TIME ";
  return s;
}

std::string TemplateLinesOfEnrolledStudents(const ClassRun& run) {
  const std::string feeYm = PasteText(run.feeYm);
  std::string s;
  s += FeeLineInsertColumns();
  // DISTINCT keeps a student with several matching TQT02 rows from getting the same template line
  // twice.
  s += " SELECT DISTINCT A.BRANCH,A.CLASS_NO,'" + feeYm + "',B.STUD_NO, ";
  // By position: the discount is 0, the adjusted amount starts equal to the fee amount and the
  // remark is empty.
  s += " A.DATA_SEQ,A.FEE_KIND,A.FEE_WAY,A.FEE_AMT,0, ";
  s += "A.FEE_AMT,'', ";
  s += StampValues(run);
  // The WHERE stays open at the end, so callers can append further conditions on A and B.
  s += " FROM TQT01 A,TQT02 B WHERE 1 = 1";
  s += " and A.BRANCH = '" + PasteText(run.request.Branch) + "' ";
  s += " AND A.BRANCH=B.BRANCH";
  s += " AND A.CLASS_NO = '" + PasteText(run.request.ClassNo) + "' ";
  s += " AND A.CLASS_NO=B.CLASS_NO";
  s += StudentPart(run, " AND B.STUD_NO = '");
  return s;
}

std::string ClassPrefix(const ClassRun& run) { return LeftChars(run.request.ClassNo, 3); }

// ENTRY_ID is not tested, so any summary row of the month counts; the run's own must be gone
// before this is used.
std::string HandSavedInFeeMonth(const ClassRun& run) {
  const std::string branch = PasteText(run.request.Branch);
  const std::string classNo = PasteText(run.request.ClassNo);
  std::string s;
  s += "(SELECT STUD_NO ";
  s += " FROM TQM05 WHERE 1 = 1 ";
  s += " and BRANCH = '" + branch + "' ";
  s += " AND CLASS_NO = '" + classNo + "' ";
  s += " AND (FEE_YM = '" + PasteText(run.feeYm) + "') ";
  s += StudentPart(run);
  s += " AND CLASS_NO = '" + classNo + "' ";
  s += " GROUP BY FEE_YM,STUD_NO) ";
  return s;
}

}  // namespace tq
