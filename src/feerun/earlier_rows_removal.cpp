/*
 * Builds SQL text from a ClassRun and executes it to clear one class and month: a reset in TQM06,
 * then deletions in TQT08 and TQM05. Each change has a count query built on the same conditions,
 * and ExecuteUntilClear repeats the change until that count is 0, so the two texts must be altered
 * together. The reset has to go before the TQT08 deletion, because it finds its students through
 * the very lines that the deletion removes.
 */
#include "feerun/earlier_rows_removal.h"

#include "common/text_helpers.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/run_steps.h"
#include "feerun/statement_pieces.h"

namespace tq {
namespace {

// The reset's conditions after its WHERE, shared by the statement and its
// count: applied prepayments of the class whose student has an automatic
// offset line of the fee month, and none of another month.
std::string PrepaymentResetConditions(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s;
  s += " and BRANCH = '" + PasteText(r.Branch) + "' ";
  s += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  // The update turns 'Y' into 'N', so each row it changes drops out of these conditions; this is
  // what brings the count down to 0.
  s += " AND PROC_YN='Y' ";
  s += " AND STUD_NO IN (SELECT STUD_NO FROM TQT08 WHERE 1 = 1 ";
  s += " AND TQT08.FEE_YM = '" + PasteText(run.feeYm) + "' ";
  s += " AND BRANCH = '" + PasteText(r.Branch) + "' ";
  s += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  s += StudentPart(run);
  s += " AND TQT08.ENTRY_ID = 'ZZZZZZ'";
  s += " AND TQT08.FEE_KIND='Z1') ";
  // Prepayments that an offset line of another month may hold stay applied.
  s += " AND STUD_NO NOT IN (SELECT STUD_NO FROM TQT08 WHERE 1 = 1 ";
  s += " AND TQT08.FEE_YM <> '" + PasteText(run.feeYm) + "' ";
  s += " AND BRANCH = '" + PasteText(r.Branch) + "' ";
  s += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  s += " AND TQT08.ENTRY_ID = 'ZZZZZZ'";
  s += " AND TQT08.FEE_KIND='Z1') ";
  return s;
}

// The automatic lines of the class and fee month, after the branch.
std::string AutoRowsOfMonth(const ClassRun& run) {
  // Sets no month itself: each caller adds FEE_YM, and without that the deletions would reach the
  // class's automatic rows of other months.
  std::string s;
  s += " AND CLASS_NO = '" + PasteText(run.request.ClassNo) + "' ";
  s += StudentPart(run);
  return s;
}

// The fee month's automatic offset lines of a student who has one of
// another month stay, together with the prepayments they hold.
std::string KeepOffsetsOfStudentsOffsetElsewhere(const ClassRun& run) {
  // With feeYm 200505, a student with automatic 'Z1' lines in both 200504 and 200505 keeps the
  // 200505 one, while his automatic lines of other kinds still go. PrepaymentResetConditions makes
  // the same test; if the two differed, a line could be deleted while its prepayment stayed at
  // 'Y'.
  std::string s;
  s += " AND NOT (FEE_KIND='Z1' AND STUD_NO IN (SELECT Z.STUD_NO FROM TQT08 Z";
  s += " WHERE Z.ENTRY_ID = 'ZZZZZZ' AND Z.BRANCH = " + QuoteSqlText(run.request.Branch);
  s += " AND Z.CLASS_NO = '" + PasteText(run.request.ClassNo) + "' ";
  s += " AND Z.FEE_KIND='Z1' AND Z.FEE_YM <> '" + PasteText(run.feeYm) + "')) ";
  return s;
}

constexpr ClearPacing kPauseAfterFirst{.pumpAfterFirst = true, .firstPause = 500, .pauseBeforePumpOnRepeat = false};
constexpr ClearPacing kNoPauseAfterFirst{.pumpAfterFirst = true, .firstPause = 0, .pauseBeforePumpOnRepeat = false};

}  // namespace

std::string PrepaymentResetStatement(const ClassRun& run) {
  std::string s;
  s += "UPDATE TQM06 SET PROC_YN='N' ";
  s += " WHERE 1 = 1 ";
  s += PrepaymentResetConditions(run);
  return s;
}

std::string PrepaymentResetCount(const ClassRun& run) {
  std::string s;
  s += "SELECT COUNT(*) FROM TQM06 ";
  s += " WHERE PROC_YN<>'N' ";
  s += PrepaymentResetConditions(run);
  return s;
}

std::string AutoFeeLineDeletion(const ClassRun& run) {
  std::string s;
  s += " DELETE FROM TQT08 WHERE ENTRY_ID = 'ZZZZZZ' AND BRANCH = " + QuoteSqlText(run.request.Branch);
  s += AutoRowsOfMonth(run);
  s += " AND FEE_YM = '" + PasteText(run.feeYm) + "' ";
  s += KeepOffsetsOfStudentsOffsetElsewhere(run);
  return s;
}

// The exemption is needed here as well: kept lines would otherwise be counted after each repeat,
// and the step would stop the class at its limit.
std::string AutoFeeLineCount(const ClassRun& run) {
  std::string s;
  s += "SELECT COUNT(*) FROM TQT08 WHERE ENTRY_ID = 'ZZZZZZ' AND BRANCH = " + QuoteSqlText(run.request.Branch);
  s += AutoRowsOfMonth(run);
  s += " AND FEE_YM = '" + PasteText(run.feeYm) + "'";
  s += KeepOffsetsOfStudentsOffsetElsewhere(run);
  return s;
}

// No exemption applies here: a student whose offset line of the month is kept still loses his
// automatic summary row.
std::string AutoSummaryRowDeletion(const ClassRun& run) {
  std::string s;
  s += " DELETE FROM TQM05 WHERE ENTRY_ID = 'ZZZZZZ' AND BRANCH = " + QuoteSqlText(run.request.Branch);
  s += AutoRowsOfMonth(run);
  s += " AND FEE_YM = '" + PasteText(run.feeYm) + "' ";
  return s;
}

std::string AutoSummaryRowCount(const ClassRun& run) {
  std::string s;
  s += "SELECT COUNT(*) FROM TQM05 WHERE ENTRY_ID = 'ZZZZZZ' AND BRANCH = " + QuoteSqlText(run.request.Branch);
  s += AutoRowsOfMonth(run);
  s += " AND FEE_YM = '" + PasteText(run.feeYm) + "' ";
  return s;
}

// Run after RemoveAutoFeeLines, this would no longer find the students whose offset lines are
// gone, count 0 and end without an error, leaving their prepayments at 'Y'.
void ResetAppliedPrepayments(DataAccess& data, const ClassRun& run) {
  ExecuteUntilClear(data, PrepaymentResetStatement(run), PrepaymentResetCount(run), kPauseAfterFirst,
                    StepName(RunStep::PrepaymentReset));
}

void RemoveAutoFeeLines(DataAccess& data, const ClassRun& run) {
  ExecuteUntilClear(data, AutoFeeLineDeletion(run), AutoFeeLineCount(run), kNoPauseAfterFirst,
                    StepName(RunStep::AutoFeeLineRemoval));
}

void RemoveAutoSummaryRows(DataAccess& data, const ClassRun& run) {
  ExecuteUntilClear(data, AutoSummaryRowDeletion(run), AutoSummaryRowCount(run), kPauseAfterFirst,
                    StepName(RunStep::AutoSummaryRowRemoval));
}

}  // namespace tq
