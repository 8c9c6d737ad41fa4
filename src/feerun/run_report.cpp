#include "feerun/run_report.h"

#include <ctime>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/named_database.h"
#include "data/query_rows.h"
#include "feerun/fee_months.h"

namespace tq {
namespace {

// The class's rows of the fee month and of the month before it: the
// figures of both months come from one query a table, each figure counted
// under its own condition.
std::string TwoMonthsCondition(const ClassMonthKey& month) {
  std::string s;
  s += " WHERE BRANCH = '" + PasteText(month.branch) + "'";
  s += " AND CLASS_NO = '" + PasteText(month.classNo) + "'";
  s += " AND FEE_YM IN ('" + PasteText(month.feeYm) + "', '" + PasteText(PreviousStoredMonth(month.feeYm)) + "')";
  return s;
}

std::string InFeeMonth(const ClassMonthKey& month) { return "FEE_YM = '" + PasteText(month.feeYm) + "'"; }
std::string InMonthBefore(const ClassMonthKey& month) {
  return "FEE_YM = '" + PasteText(PreviousStoredMonth(month.feeYm)) + "'";
}

// "count, sum of the amount" over the rows the condition names.
std::string Tally(const std::string& condition, std::string_view amount) {
  return "SUM(CASE WHEN " + condition + " THEN 1 ELSE 0 END), SUM(CASE WHEN " + condition + " THEN " +
         std::string(amount) + " ELSE 0 END)";
}

long long WholeAt(ResultSet& rows, size_t column) { return ReadWholeNumber(rows.Value(column).value_or("0")); }
Money AmountAt(ResultSet& rows, size_t column) { return ReadAmount(rows.Value(column).value_or("0")); }

void Add(RowTally& total, const RowTally& part) {
  total.count += part.count;
  total.sum += part.sum;
}

void Add(MonthFigures& total, const MonthFigures& part) {
  total.studentsBilled += part.studentsBilled;
  Add(total.regularLines, part.regularLines);
  Add(total.broughtForwardLines, part.broughtForwardLines);
  Add(total.prepaymentOffsetLines, part.prepaymentOffsetLines);
  Add(total.carriedForwardLines, part.carriedForwardLines);
  Add(total.closingRows, part.closingRows);
  Add(total.receivable, part.receivable);
  total.balancesCarried += part.balancesCarried;
  total.owedCarried += part.owedCarried;
  total.creditsCarried += part.creditsCarried;
  total.handSavedStudents += part.handSavedStudents;
}

}  // namespace

std::string LineFiguresQuery(const ClassMonthKey& month) {
  const std::string fee = InFeeMonth(month);
  const std::string z3 = InMonthBefore(month) + " AND FEE_KIND = 'Z3'";
  std::string s;
  s += "SELECT COUNT(DISTINCT CASE WHEN " + fee + " THEN STUD_NO END)";
  s += ", " + Tally(fee + " AND FEE_KIND NOT IN ('Z1','Z2','Z3')", "ADJ_AMT");
  s += ", " + Tally(fee + " AND FEE_KIND = 'Z2'", "ADJ_AMT");
  s += ", " + Tally(fee + " AND FEE_KIND = 'Z1'", "ADJ_AMT");
  // A 'Z3' line carries the balance out with its sign turned: a debt shows
  // as a negative line, a credit as a positive one.
  s += ", " + Tally(z3, "ADJ_AMT");
  s += ", SUM(CASE WHEN " + z3 + " AND ADJ_AMT < 0 THEN -ADJ_AMT ELSE 0 END)";
  s += ", SUM(CASE WHEN " + z3 + " AND ADJ_AMT > 0 THEN ADJ_AMT ELSE 0 END)";
  s += " FROM TQT08";
  s += TwoMonthsCondition(month);
  s += " AND ENTRY_ID = 'ZZZZZZ'";
  return s;
}

std::string SummaryFiguresQuery(const ClassMonthKey& month) {
  const std::string fee = InFeeMonth(month);
  std::string s;
  s += "SELECT " + Tally(fee, "COLL_AMT");
  s += ", COUNT(DISTINCT CASE WHEN " + fee + " AND (ENTRY_ID IS NULL OR ENTRY_ID <> 'ZZZZZZ') THEN STUD_NO END)";
  s += ", " + Tally(InMonthBefore(month) + " AND ENTRY_ID = 'ZZZZZZ' AND MODIFY_ID = 'Z3'", "COLL_AMT");
  s += " FROM TQM05";
  s += TwoMonthsCondition(month);
  return s;
}

MonthFigures GatherMonthFigures(DataAccess& data, const ClassMonthKey& month) {
  MonthFigures f;
  ReadQueryRows(data, LineFiguresQuery(month), [&](ResultSet& rows) {
    f.studentsBilled = WholeAt(rows, 0);
    f.regularLines = {WholeAt(rows, 1), AmountAt(rows, 2)};
    f.broughtForwardLines = {WholeAt(rows, 3), AmountAt(rows, 4)};
    f.prepaymentOffsetLines = {WholeAt(rows, 5), AmountAt(rows, 6)};
    f.carriedForwardLines = {WholeAt(rows, 7), AmountAt(rows, 8)};
    f.balancesCarried = f.carriedForwardLines.count;
    f.owedCarried = AmountAt(rows, 9);
    f.creditsCarried = AmountAt(rows, 10);
  });
  ReadQueryRows(data, SummaryFiguresQuery(month), [&](ResultSet& rows) {
    f.receivable = {WholeAt(rows, 0), AmountAt(rows, 1)};
    f.handSavedStudents = WholeAt(rows, 2);
    f.closingRows = {WholeAt(rows, 3), AmountAt(rows, 4)};
  });
  return f;
}
RunHeading HeadingOfRun(const DataAccess& data, const FeeRunRequest& shared) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char startedAt[32] = "";
  std::strftime(startedAt, sizeof startedAt, "%Y-%m-%d %H:%M:%S", &local);
  return {.branch = shared.Branch,
          .feeYm = DeriveFeeMonths(shared.FeeYmText).feeYm,
          .userId = data.Context().UserId,
          .startedAt = startedAt,
          .programVersion = {},
          .database = NamedDatabase(data.Context()),
          .addFeeKind = shared.AddFeeKind,
          .delFeeKind = shared.DelFeeKind,
          .priceMark = shared.SFeeMark,
          .studNo = shared.StudNo};
}

int FailedClassCount(const RunReport& report) {
  int failed = 0;
  for (const ClassReport& c : report.classes) failed += c.outcome.done || c.notRun ? 0 : 1;
  return failed;
}

int NotRunClassCount(const RunReport& report) {
  int notRun = 0;
  for (const ClassReport& c : report.classes) notRun += c.notRun ? 1 : 0;
  return notRun;
}

MonthFigures TotalBefore(const RunReport& report) {
  MonthFigures total;
  for (const ClassReport& c : report.classes) {
    if (c.before) Add(total, *c.before);
  }
  return total;
}

MonthFigures TotalAfter(const RunReport& report) {
  MonthFigures total;
  for (const ClassReport& c : report.classes) {
    if (c.after) {
      Add(total, *c.after);
    } else if (c.before) {
      Add(total, *c.before);  // a class not done keeps what it held
    }
  }
  return total;
}

}  // namespace tq
