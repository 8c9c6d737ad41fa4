#include "feerun/balance_carry_forward.h"

#include "common/host.h"
#include "common/stamp_clock.h"
#include "common/text_helpers.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/run_kept_rows.h"
#include "feerun/statement_pieces.h"

namespace tq {
namespace {

// The students of the class not saved by hand, in the previous month.
std::string CleanUpFilter(const ClassRun& run) {
  // Each deletion and its matching count use this one filter, so the count looks at exactly the
  // rows the deletion aims at. If the two differed, the repeat could wait for rows that are never
  // deleted, or stop while some remain.
  const FeeRunRequest& r = run.request;
  std::string s;
  s += " WHERE BRANCH='" + PasteText(r.Branch) + "' ";
  s += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  s += " AND STUD_NO NOT IN " + run.excludedStudentList;
  s += " AND FEE_YM = '" + PasteText(run.prevFeeYm) + "' ";
  s += StudentPart(run);
  return s;
}

// The balance b of a student's previous month, rounded to the four places
// of an amount: what it owes when positive, a credit when negative.
constexpr std::string_view kBalance = "ROUND(SUM((PAY_AMT-COLL_AMT)) * -1, 4)";

// The class's students not saved by hand whose balance in the previous
// month is not zero, one group each: what the carry-forward's three inserts
// select from. Class and student numbers are written trimmed, as the
// students of the balance list always were.
std::string BalancesToCarry(const ClassRun& run, std::string_view extraCondition = {}) {
  const FeeRunRequest& r = run.request;
  std::string s;
  s += " FROM TQM05 WHERE 1 = 1 ";
  s += " and BRANCH = '" + PasteText(r.Branch) + "' ";
  s += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  s += " AND STUD_NO NOT IN " + run.excludedStudentList;
  s += " AND FEE_YM = '" + PasteText(run.prevFeeYm) + "' ";
  s += StudentPart(run);
  s += extraCondition;
  s += " GROUP BY CLASS_NO,FEE_YM,STUD_NO";
  s += " HAVING " + std::string(kBalance) + " <> 0";
  return s;
}

// The shared head of the two lines a balance writes into TQT08.
std::string BalanceLinesInsert(const ClassRun& run, const std::string& month, std::string_view kindPart,
                               std::string_view amount) {
  std::string s;
  s += FeeLineInsertColumns();
  s += " SELECT '" + PasteText(run.request.Branch) + "',";
  s += "TRIM(CLASS_NO),";
  s += "'" + PasteText(month) + "', ";
  s += "TRIM(STUD_NO),";
  s += kindPart;
  s += std::string(amount) + ", 0," + std::string(amount) + ",";
  s += " '',";
  s += StampValues(run);
  return s;
}

std::string MinusBalance() { return "-" + std::string(kBalance); }

// The clean-up repeats: the carried-line deletion pumps events before its
// first pause, the closing-row deletion does not; both pause before they
// pump on a repeat.
constexpr ClearPacing kCarriedLinePacing{.pumpAfterFirst = true, .firstPause = 500, .pauseBeforePumpOnRepeat = true};
constexpr ClearPacing kClosingRowPacing{.pumpAfterFirst = false, .firstPause = 500, .pauseBeforePumpOnRepeat = true};

}  // namespace

std::string CarriedLineDeletion(const ClassRun& run) {
  return "DELETE FROM TQT08 " + CleanUpFilter(run) + " AND FEE_KIND = 'Z3' ";
}

std::string CarriedLineCount(const ClassRun& run) {
  return "SELECT COUNT(*) FROM TQT08 " + CleanUpFilter(run) + " AND FEE_KIND = 'Z3' ";
}

std::string ClosingRowDeletion(const ClassRun& run) {
  // Closing rows are recognised by MODIFY_ID, as TQM05 has no fee kind column. The value has to
  // match the one ClosingRowInsert writes, or a rerun would leave old closing rows behind.
  return "DELETE FROM TQM05 " + CleanUpFilter(run) + " AND MODIFY_ID = 'Z3' ";
}

std::string ClosingRowCount(const ClassRun& run) {
  return "SELECT COUNT(*) FROM TQM05 " + CleanUpFilter(run) + " AND MODIFY_ID = 'Z3' ";
}

std::string BroughtForwardInsert(const ClassRun& run) {
  const std::string target = NextStoredMonth(run.prevFeeYm);
  // A student who has a brought-forward line in the fee month already,
  // saved by hand or not, keeps it and gets no second one. The class is
  // named as a value (the class's rows hold no other), which lets the
  // lookup use the class's index.
  std::string none;
  none += " AND NOT EXISTS (SELECT 1 FROM TQT08 WHERE ";
  none += "BRANCH='" + PasteText(run.request.Branch);
  none += "' AND CLASS_NO='" + PasteText(TrimText(run.request.ClassNo)) + "'";
  none += " AND FEE_YM = '" + PasteText(target);
  none += "' AND STUD_NO=TRIM(TQM05.STUD_NO)";
  none += " AND FEE_KIND=" + QuoteSqlText("Z2") + ") ";
  return BalanceLinesInsert(run, target, " '1000','Z2','2',", kBalance) + BalancesToCarry(run, none);
}

std::string CarriedForwardInsert(const ClassRun& run) {
  return BalanceLinesInsert(run, run.prevFeeYm, " '1000','Z3','2',", MinusBalance()) + BalancesToCarry(run);
}

std::string ClosingRowInsert(const ClassRun& run) {
  const std::string closing = MinusBalance();
  std::string s;
  s += SummaryRowInsertColumns();
  s += " ) SELECT ";
  s += "'" + PasteText(run.request.Branch) + "', ";
  s += "TRIM(CLASS_NO), ";
  s += "'" + PasteText(run.prevFeeYm) + "', ";
  s += "'2', ";
  s += "TRIM(STUD_NO), ";
  s += closing + ", 0, " + closing + ", 0, ";
  s += "'" + PasteText(run.userId) + "'" + " , ";
  s += "'ZZZZZZ'" " , ";
  s += "'" + run.clock.Today() + "'" + " , ";
  s += "'" + run.clock.Now() + "'" + " , ";
  s += "'Z3'" " , ";
  s += "'" + run.clock.Today() + "'" + " , ";
  s += "'" + run.clock.Now() + "'" + " ";
  s += BalancesToCarry(run);
  return s;
}

void CarryBalancesForward(DataAccess& data, const ClassRun& run) {
  Host& host = data.HostInterface();
  KeepHandRowsDeletedBy(data, run, CarriedLineDeletion(run));
  ExecuteUntilClear(data, CarriedLineDeletion(run), CarriedLineCount(run), kCarriedLinePacing,
                    "刪除上月舊有結轉明細");
  KeepHandRowsDeletedBy(data, run, ClosingRowDeletion(run));
  ExecuteUntilClear(data, ClosingRowDeletion(run), ClosingRowCount(run), kClosingRowPacing,
                    "刪除上月舊有結清應收");

  // The closing rows change the balances the three inserts select, so they
  // come last; the lines of TQT08 leave the balances as they are.
  ExecuteOrStop(data, BroughtForwardInsert(run));
  host.PumpMessages();
  ExecuteOrStop(data, CarriedForwardInsert(run));
  ExecuteOrStop(data, ClosingRowInsert(run));
  host.PumpMessages();
}

}  // namespace tq
