/*
 * Builds one SQL statement that measures a class's month, reads its four tagged rows into a
 * MonthFigures, and adds up the results of a run's classes. The column order in each SELECT and
 * the column numbers read in GatherMonthFigures form one contract, so a change to either needs the
 * matching change in the other. The class counters and the totals work on a finished RunReport and
 * touch no database. The text and file forms of the report are built on them.
 */
#include "feerun/run_report.h"

#include <ctime>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/named_database.h"
#include "data/query_rows.h"
#include "feerun/fee_months.h"

namespace tq {
namespace {

// The fee month is a parameter of its own because month.feeYm is not always the month wanted: two
// of the four parts pass the stored month before it. The leading space lets the text follow a
// table name directly.
std::string ClassCondition(const ClassMonthKey& month, const std::string& feeYm) {
  std::string s;
  s += " WHERE BRANCH = '" + PasteText(month.branch) + "'";
  s += " AND CLASS_NO = '" + PasteText(month.classNo) + "'";
  s += " AND FEE_YM = '" + PasteText(feeYm) + "'";
  return s;
}

// ", count, sum of ADJ_AMT" over the lines of the kinds the condition names.
std::string LineTally(const std::string& kindCondition) {
  // ELSE 0 keeps a kind without lines at 0 as long as the class has some other line. The text
  // starts with a comma, so it can only follow a column already written.
  return ", SUM(CASE WHEN " + kindCondition + " THEN 1 ELSE 0 END), SUM(CASE WHEN " + kindCondition +
         " THEN ADJ_AMT ELSE 0 END)";
}

// SUM over no rows gives NULL in SQL, so a class without lines in the month reads as 0 here.
long long WholeAt(ResultSet& rows, size_t column) { return ReadWholeNumber(rows.Value(column).value_or("0")); }
Money AmountAt(ResultSet& rows, size_t column) { return ReadAmount(rows.Value(column).value_or("0")); }

void Add(RowTally& total, const RowTally& part) {
  total.count += part.count;
  total.sum += part.sum;
}

// Adds field by field: a figure added to MonthFigures must be added here too, or the totals leave
// it at zero.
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

// The three tallies fill columns 2-3, 4-5 and 6-7 in this order. The distinct count has no
// condition on the kind, so a student whose only automatic line is a 'Z3' counts as billed though
// the line is in no tally.
std::string FeeMonthLineFigures(const ClassMonthKey& month) {
  std::string s;
  s += "SELECT 'L', COUNT(DISTINCT STUD_NO)";
  s += LineTally("FEE_KIND NOT IN ('Z1','Z2','Z3')");
  s += LineTally("FEE_KIND = 'Z2'");
  s += LineTally("FEE_KIND = 'Z1'");
  s += " FROM TQT08";
  s += ClassCondition(month, month.feeYm);
  s += " AND ENTRY_ID = 'ZZZZZZ'";
  return s;
}

std::string PreviousMonthLineFigures(const ClassMonthKey& month) {
  // A 'Z3' line carries the balance out with its sign turned: a debt shows
  // as a negative line, a credit as a positive one.
  std::string s;
  // Lines of -300, 100 and 50 give count 3, sum -150, owed 300 and credits 150; credits less owed
  // is again the sum.
  s += "SELECT 'Z', COUNT(*), SUM(ADJ_AMT),";
  s += " SUM(CASE WHEN ADJ_AMT < 0 THEN -ADJ_AMT ELSE 0 END),";
  s += " SUM(CASE WHEN ADJ_AMT > 0 THEN ADJ_AMT ELSE 0 END), 0, 0, 0";
  s += " FROM TQT08";
  s += ClassCondition(month, PreviousStoredMonth(month.feeYm));
  s += " AND ENTRY_ID = 'ZZZZZZ' AND FEE_KIND = 'Z3'";
  return s;
}

std::string FeeMonthSummaryFigures(const ClassMonthKey& month) {
  std::string s;
  s += "SELECT 'R', COUNT(*), SUM(COLL_AMT),";
  // The CASE gives NULL for automatic rows, which COUNT passes over. ENTRY_ID IS NULL is tested by
  // itself because NULL <> 'ZZZZZZ' is not true in SQL. The WHERE does not narrow ENTRY_ID, so the
  // first two figures take in automatic and hand-saved rows alike.
  s += " COUNT(DISTINCT CASE WHEN ENTRY_ID IS NULL OR ENTRY_ID <> 'ZZZZZZ' THEN STUD_NO END), 0, 0, 0, 0";
  s += " FROM TQM05";
  s += ClassCondition(month, month.feeYm);
  return s;
}

std::string PreviousMonthClosingFigures(const ClassMonthKey& month) {
  std::string s;
  s += "SELECT 'C', COUNT(*), SUM(COLL_AMT), 0, 0, 0, 0, 0";
  s += " FROM TQM05";
  s += ClassCondition(month, PreviousStoredMonth(month.feeYm));
  s += " AND ENTRY_ID = 'ZZZZZZ' AND MODIFY_ID = 'Z3'";
  return s;
}

// UNION ALL needs the same number of columns in every part, hence the padding with 0. It promises
// no order of rows, so the reader goes by the tag and not by position.
std::string MonthFiguresQuery(const ClassMonthKey& month) {
  std::string s;
  s += FeeMonthLineFigures(month);
  s += " UNION ALL " + PreviousMonthLineFigures(month);
  s += " UNION ALL " + FeeMonthSummaryFigures(month);
  s += " UNION ALL " + PreviousMonthClosingFigures(month);
  return s;
}

// No part has a GROUP BY, so each returns its one row even when nothing matches; a class without
// any rows gives zeros and not an error.
MonthFigures GatherMonthFigures(DataAccess& data, const ClassMonthKey& month) {
  MonthFigures f;
  int parts = 0;
  ReadQueryRows(data, MonthFiguresQuery(month), [&](ResultSet& rows) {
    for (; !rows.Eof(); rows.MoveNext(), ++parts) {
      const std::string tag = rows.Value(0).value_or("");
      if (tag == "L") {
        f.studentsBilled = WholeAt(rows, 1);
        f.regularLines = {WholeAt(rows, 2), AmountAt(rows, 3)};
        f.broughtForwardLines = {WholeAt(rows, 4), AmountAt(rows, 5)};
        f.prepaymentOffsetLines = {WholeAt(rows, 6), AmountAt(rows, 7)};
      } else if (tag == "Z") {
        f.carriedForwardLines = {WholeAt(rows, 1), AmountAt(rows, 2)};
        f.balancesCarried = f.carriedForwardLines.count;
        f.owedCarried = AmountAt(rows, 3);
        f.creditsCarried = AmountAt(rows, 4);
      } else if (tag == "R") {
        f.receivable = {WholeAt(rows, 1), AmountAt(rows, 2)};
        f.handSavedStudents = WholeAt(rows, 3);
      } else if (tag == "C") {
        f.closingRows = {WholeAt(rows, 1), AmountAt(rows, 2)};
      }
    }
  });
  // Four parts, each one row of aggregates: anything else is no ground for
  // a class's figures.
  if (parts != 4) {
    throw DbError(-1, "班級數字查詢傳回 " + std::to_string(parts) + " 列，應為 4 列", MonthFiguresQuery(month));
  }
  return f;
}

// 2005-05-03T10:15:00+0800 has 24 characters, so the colon goes in at position 22, before the last
// two digits.
std::string RecordTimeStamp(long long secondsSince1970) {
  if (secondsSince1970 <= 0) return "";
  const std::time_t at = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  localtime_r(&at, &local);
  char text[40] = "";
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string stamp = text;
  // +0800 is written +08:00.
  if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
  return stamp;
}

// The start time is the moment of this call, so the heading has to be made before the first class
// runs. The stored month is derived from the typed one, and programVersion stays empty for the
// caller to set.
RunHeading HeadingOfRun(const DataAccess& data, const FeeRunRequest& shared) {
  const std::time_t now = std::time(nullptr);
  const std::string startedAt = RecordTimeStamp(static_cast<long long>(now));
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
  // A class not done whose outcome says notTried is counted as failed here; ReportTableRows moves
  // it to those not run for its total line.
  for (const ClassReport& c : report.classes) failed += c.outcome.done || c.notRun || c.outcome.unconfirmed ? 0 : 1;
  return failed;
}

int UnconfirmedClassCount(const RunReport& report) {
  int unconfirmed = 0;
  for (const ClassReport& c : report.classes) unconfirmed += c.outcome.unconfirmed ? 1 : 0;
  return unconfirmed;
}

int NotRunClassCount(const RunReport& report) {
  int notRun = 0;
  for (const ClassReport& c : report.classes) notRun += c.notRun ? 1 : 0;
  return notRun;
}

// A class that was never measured adds nothing.
MonthFigures TotalBefore(const RunReport& report) {
  MonthFigures total;
  for (const ClassReport& c : report.classes) {
    if (c.before) Add(total, *c.before);
  }
  return total;
}

// With one class going from 100 to 120 and another that failed at 50, the total before is 150 and
// after is 170, so the difference shows only what was really changed.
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
