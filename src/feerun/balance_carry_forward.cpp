#include "feerun/balance_carry_forward.h"

#include "common/host.h"
#include "common/number_text.h"
#include "common/stamp_clock.h"
#include "common/text_helpers.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/query_rows.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/run_kept_rows.h"
#include "feerun/statement_pieces.h"

namespace tq {
namespace {

// The students of the class not saved by hand, in the previous month.
std::string CleanUpFilter(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s;
  s += " WHERE BRANCH='" + PasteText(r.Branch) + "' ";
  s += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  s += " AND STUD_NO NOT IN " + run.excludedStudentList;
  s += " AND FEE_YM = '" + PasteText(run.prevFeeYm) + "' ";
  s += StudentPart(run);
  return s;
}

// The shared head of the two lines a balance writes into TQT08.
std::string BalanceLineInsert(const ClassRun& run, const CarryForwardEntry& entry, const std::string& month,
                              std::string_view kindPart, Money amount) {
  std::string s;
  s += FeeLineInsertColumns();
  s += " VALUES ('" + PasteText(run.request.Branch) + "',";
  s += "'" + PasteText(entry.classNo) + "',";
  s += "'" + PasteText(month) + "', ";
  s += "'" + PasteText(entry.studNo) + "',";
  s += kindPart;
  s += amount.ToText() + ", 0," + amount.ToText() + ",";
  s += " '',";
  s += StampValuesOpen(run);
  s += "') ";
  return s;
}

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
  return "DELETE FROM TQM05 " + CleanUpFilter(run) + " AND MODIFY_ID = 'Z3' ";
}

std::string ClosingRowCount(const ClassRun& run) {
  return "SELECT COUNT(*) FROM TQM05 " + CleanUpFilter(run) + " AND MODIFY_ID = 'Z3' ";
}

std::string BalanceQuery(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s;
  s += "SELECT CLASS_NO,FEE_YM,STUD_NO,SUM((PAY_AMT-COLL_AMT)) * -1 ";
  s += " FROM TQM05 WHERE 1 = 1 ";
  s += " and BRANCH = '" + PasteText(r.Branch) + "' ";
  s += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  s += " AND STUD_NO NOT IN " + run.excludedStudentList;
  s += " AND FEE_YM = '" + PasteText(run.prevFeeYm) + "' ";
  s += StudentPart(run);
  s += " GROUP BY CLASS_NO,FEE_YM,STUD_NO";
  return s;
}

std::vector<CarryForwardEntry> CarryForwardListOf(ResultSet& rows) {
  std::vector<CarryForwardEntry> entries;
  if (rows.RecordCount() <= 0) return entries;
  for (; !rows.Eof(); rows.MoveNext()) {
    CarryForwardEntry entry;
    if (const DbValue& v = rows.Value(0)) entry.classNo = TrimText(*v);
    if (const DbValue& v = rows.Value(1)) entry.balanceMonth = std::to_string(ReadWholeNumber(TrimText(*v)));
    if (const DbValue& v = rows.Value(2)) entry.studNo = TrimText(*v);
    if (const DbValue& v = rows.Value(3)) entry.balance = ReadAmount(TrimText(*v));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string BroughtForwardCountQuery(const ClassRun& run, const CarryForwardEntry& entry,
                                     const std::string& targetMonth) {
  // One chain of conditions ending in the fee kind, as the lookup of
  // these lines has always read it.
  std::string chain;
  chain += "BRANCH='" + PasteText(run.request.Branch);
  chain += "' AND CLASS_NO='" + PasteText(entry.classNo);
  chain += "' AND FEE_YM = '" + PasteText(targetMonth);
  chain += "' AND STUD_NO='" + PasteText(entry.studNo);
  chain += "' AND FEE_KIND";
  return "select COUNT(*) from TQT08 where " + chain + "=" + QuoteSqlText("Z2");
}

std::string BroughtForwardInsert(const ClassRun& run, const CarryForwardEntry& entry,
                                 const std::string& targetMonth) {
  return BalanceLineInsert(run, entry, targetMonth, " '1000','Z2','2',", entry.balance);
}

std::string CarriedForwardInsert(const ClassRun& run, const CarryForwardEntry& entry) {
  return BalanceLineInsert(run, entry, entry.balanceMonth, " '1000','Z3','2',", -entry.balance);
}

std::string ClosingRowInsert(const ClassRun& run, const CarryForwardEntry& entry) {
  const std::string closing = (-entry.balance).ToText();
  std::string s;
  s += SummaryRowInsertColumns();
  s += " ) VALUES (";
  s += "'" + PasteText(run.request.Branch) + "', ";
  s += "'" + PasteText(entry.classNo) + "', ";
  s += "'" + PasteText(entry.balanceMonth) + "', ";
  s += "'2', ";
  s += "'" + PasteText(entry.studNo) + "', ";
  s += closing + ", 0, " + closing + ", 0, ";
  s += "'" + PasteText(run.userId) + "'" + " , ";
  s += "'ZZZZZZ'" " , ";
  s += "'" + run.clock.Today() + "'" + " , ";
  s += "'" + run.clock.Now() + "'" + " , ";
  s += "'Z3'" " , ";
  s += "'" + run.clock.Today() + "'" + " , ";
  s += "'" + run.clock.Now() + "'" + ")  ";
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

  // The whole list is read before the first write, which would discard the
  // shared result set.
  const std::vector<CarryForwardEntry> entries = ReadQueryRows(data, BalanceQuery(run), CarryForwardListOf);

  for (const CarryForwardEntry& entry : entries) {
    if (entry.balance.IsZero()) continue;
    const std::string targetMonth = NextStoredMonth(entry.balanceMonth);
    if (QueryCount(data, BroughtForwardCountQuery(run, entry, targetMonth)) == 0) {
      ExecuteOrStop(data, BroughtForwardInsert(run, entry, targetMonth));
      host.PumpMessages();
    }
    ExecuteOrStop(data, CarriedForwardInsert(run, entry));
    ExecuteOrStop(data, ClosingRowInsert(run, entry));
    host.PumpMessages();
  }
}

}  // namespace tq
