/*
 * Keeps copies of the rows a run is about to delete or reprice in TQ_RUN_KEPT_ROW, marked with the
 * run's branch, class and month, and builds the statements that put them back. The functions that
 * return text only build SQL; those whose names begin with Keep and that take a DataAccess also
 * execute it. A copy has to be made before the deletion or update it covers, as it is selected
 * from the live table. On the way back, KeptRowsDeletion belongs last, because the other
 * statements read the rows it removes.
 */
#include "feerun/run_kept_rows.h"

#include <array>
#include <string_view>
#include <vector>

#include "common/text_helpers.h"
#include "data/data_access.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/fee_months.h"
#include "feerun/run_record.h"
#include "feerun/statement_pieces.h"

namespace tq {
namespace {

// One column of the kept-row table; the width is that of its VARCHAR.
struct KeptColumn {
  std::string_view name;
  int width;  // 0: an amount
};

// The columns of the two tables whose rows are kept, each under its own
// name and of the school's own type, so that a row comes back exactly.
constexpr std::array<KeptColumn, 23> kKeptColumns{{
    {"BRANCH", 10},     {"CLASS_NO", 20},  {"FEE_YM", 8},         {"STUD_NO", 20},       {"DATA_SEQ", 10},
    {"FEE_KIND", 10},   {"FEE_WAY", 1},    {"FEE_AMT", 0},        {"DISC_AMT", 0},       {"ADJ_AMT", 0},
    {"REMK", 100},      {"REMK2", 100},    {"COLL_AMT", 0},       {"PAY_AMT", 0},        {"MONTH_COLL_AMT", 0},
    {"MONTH_PAY_AMT", 0}, {"ACCT_EMP", 20}, {"ENTRY_ID", 20},     {"ENTRY_DATE", 10},    {"ENTRY_TIME", 8},
    {"MODIFY_ID", 20},  {"MODIFY_DATE", 10}, {"MODIFY_TIME", 8},
}};

// This list and the next serve as both the INSERT and the SELECT list, so values are matched by
// position. Each name in them must also stand in kKeptColumns, or the kept-row table lacks the
// column. A kept row leaves the columns of the other table null.
constexpr std::string_view kFeeLineColumns =
    "BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK,REMK2,"
    "ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME";
constexpr std::string_view kSummaryRowColumns =
    "BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,ACCT_EMP,"
    "ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME";

// How a row was kept: deleted by the run, or repriced by it.
constexpr std::string_view kKeptDeleted = "ROW";
// A repriced line is still in its table, so it is put back by an update of its amounts; inserting
// it like a deleted row would double it.
constexpr std::string_view kKeptRepriced = "PRICE";

std::string_view ColumnsOf(std::string_view table) { return table == "TQM05" ? kSummaryRowColumns : kFeeLineColumns; }

// Each column of a list, with a prefix: "A.BRANCH,A.CLASS_NO,...".
std::string Prefixed(std::string_view columns, std::string_view prefix) {
  // For "REMK,REMK2" and "A." the first comma is at 4, so A.REMK is added and the start moves to
  // 5; no comma follows, the end at 10 is taken, A.REMK2 is added, and the start at 11 ends the
  // loop.
  std::string s;
  size_t start = 0;
  while (start <= columns.size()) {
    const size_t comma = std::min(columns.find(',', start), columns.size());
    if (!s.empty()) s += ",";
    s += std::string(prefix) + std::string(columns.substr(start, comma - start));
    start = comma + 1;
  }
  return s;
}

// The class and month that kept the rows, after a WHERE.
std::string KeptBy(const FeeRunRequest& request, const std::string& feeYm, std::string_view prefix = "") {
  // The RUN_ columns name the run that kept the row and are apart from the row's own BRANCH,
  // CLASS_NO and FEE_YM, which are kept beside them. The prefix is needed where the table has an
  // alias in a subquery.
  const std::string p(prefix);
  std::string s;
  s += " " + p + "RUN_BRANCH = '" + PasteText(request.Branch) + "'";
  s += " AND " + p + "RUN_CLASS_NO = '" + PasteText(request.ClassNo) + "'";
  s += " AND " + p + "RUN_FEE_YM = '" + PasteText(feeYm) + "'";
  return s;
}

// Ends after a comma: the caller must add the columns of ColumnsOf(table), in that order, and then
// the FROM. KEPT_NO is not listed, as the database numbers the rows.
std::string KeepingHead(const FeeRunRequest& request, const std::string& feeYm, std::string_view table,
                        std::string_view keptAs) {
  std::string s;
  s += "INSERT INTO TQ_RUN_KEPT_ROW (RUN_BRANCH,RUN_CLASS_NO,RUN_FEE_YM,KEPT_TABLE,KEPT_AS,";
  s += std::string(ColumnsOf(table)) + ")";
  s += " SELECT '" + PasteText(request.Branch) + "','" + PasteText(request.ClassNo) + "','" + PasteText(feeYm) +
       "','" + std::string(table) + "','" + std::string(keptAs) + "',";
  return s;
}

// The rows a deletion of ours ("DELETE FROM T WHERE ...") would take, and
// only those that also meet `condition`, kept as they stand.
std::string RowsDeletedKeeping(const FeeRunRequest& request, const std::string& feeYm, const std::string& deletion,
                               std::string_view condition) {
  constexpr std::string_view kHead = "DELETE FROM ";
  // In "DELETE FROM TQT08 WHERE ..." the table runs from 12 to 17 and WHERE starts at 18, so the
  // condition is taken from 23 on. Text between the table's name and WHERE is dropped, so the
  // deletion must not use an alias.
  const size_t head = deletion.find(kHead);
  const size_t tableStart = head == std::string::npos ? 0 : head + kHead.size();
  const size_t tableEnd = deletion.find(' ', tableStart);
  const size_t where = deletion.find("WHERE", tableEnd);
  if (head == std::string::npos || tableEnd == std::string::npos || where == std::string::npos) {
    // Stops the run, since going on would delete rows of which no copy exists.
    throw ClassRunStopped("無法記錄將刪除之資料：" + deletion);
  }
  const std::string table = deletion.substr(tableStart, tableEnd - tableStart);
  std::string s = KeepingHead(request, feeYm, table, kKeptDeleted);
  s += std::string(ColumnsOf(table)) + " FROM " + table;
  // The brackets hold the deletion's condition together: with an OR in it, the AND that follows
  // would otherwise bind to the last part only.
  s += " WHERE (" + deletion.substr(where + 5) + ")";
  s += condition;
  return s;
}

// The test for NULL is needed because NULL <> 'ZZZZZZ' is not true in SQL, and such rows would go
// unkept.
constexpr std::string_view kSavedByHand = " AND (ENTRY_ID IS NULL OR ENTRY_ID <> 'ZZZZZZ')";

// One hand line told from another by what the new price leaves as it was.
std::string SameLine(std::string_view a, std::string_view b) {
  // COALESCE lets two nulls match; with a plain = a line with an empty column would not match its
  // own copy. The amounts and the MODIFY columns are left out, so a line is still found after
  // these change.
  std::string s;
  bool first = true;
  for (std::string_view column : {"BRANCH", "CLASS_NO", "FEE_YM", "STUD_NO", "DATA_SEQ", "FEE_KIND", "FEE_WAY",
                                   "REMK", "REMK2", "ENTRY_ID", "ENTRY_DATE", "ENTRY_TIME"}) {
    if (!first) s += " AND";
    first = false;
    s += " COALESCE(" + std::string(a) + std::string(column) + ",'') = COALESCE(" + std::string(b) +
         std::string(column) + ",'')";
  }
  return s;
}

// Meant as a subquery: `line` is the prefix of the fee line in the statement around it, A. or
// TQT08., and ties each copy to that line.
std::string KeptRepricedLines(const FeeRunRequest& request, const std::string& feeYm, std::string_view line,
                              std::string_view selected = "1") {
  std::string s = "SELECT " + std::string(selected) + " FROM TQ_RUN_KEPT_ROW K WHERE" + KeptBy(request, feeYm, "K.");
  s += " AND K.KEPT_TABLE = 'TQT08' AND K.KEPT_AS = '" + std::string(kKeptRepriced) + "' AND";
  s += SameLine("K.", line);
  return s;
}

std::string KeptRowsPutBack(const UndoneMonth& month, std::string_view table) {
  const std::string columns(ColumnsOf(table));
  std::string s = "INSERT INTO " + std::string(table) + " (" + columns + ") SELECT " + columns;
  s += " FROM TQ_RUN_KEPT_ROW WHERE" + KeptBy(month.request, month.feeYm);
  s += " AND KEPT_TABLE = '" + std::string(table) + "' AND KEPT_AS = '" + std::string(kKeptDeleted) + "'";
  // Rows go back in the order they were kept.
  s += " ORDER BY KEPT_NO";
  return s;
}

}  // namespace

// SQLite takes AUTOINCREMENT only on an INTEGER PRIMARY KEY declared with the column, while
// MariaDB gets its key at the end. IF NOT EXISTS leaves a table already there as it is, so a
// column added to kKeptColumns does not reach it through this statement.
std::string RunKeptRowTableCreation(SqlDialect dialect) {
  const bool mariaDb = dialect == SqlDialect::MariaDB;
  std::string s;
  s += "CREATE TABLE IF NOT EXISTS TQ_RUN_KEPT_ROW (";
  s += mariaDb ? "KEPT_NO BIGINT NOT NULL AUTO_INCREMENT," : "KEPT_NO INTEGER PRIMARY KEY AUTOINCREMENT,";
  s += " RUN_BRANCH VARCHAR(10) NULL, RUN_CLASS_NO VARCHAR(20) NULL, RUN_FEE_YM VARCHAR(8) NULL,";
  s += " KEPT_TABLE VARCHAR(10) NULL, KEPT_AS VARCHAR(10) NULL";
  for (const KeptColumn& column : kKeptColumns) {
    s += ", " + std::string(column.name) + " ";
    if (column.width == 0) s += mariaDb ? "DECIMAL(18,4)" : "NUMERIC";
    else s += "VARCHAR(" + std::to_string(column.width) + ")";
    s += " NULL";
  }
  if (mariaDb) s += ", PRIMARY KEY (KEPT_NO)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin";
  else s += ")";
  return s;
}

const ProgramTable kRunKeptRowTable{.name = "TQ_RUN_KEPT_ROW",
                                    .purpose = "轉檔前資料保留",
                                    .rights = "SELECT, INSERT, DELETE",
                                    .creation = RunKeptRowTableCreation};

// Only runs and undos that ended DONE count. With a run at record 5, an undo at 8 and a run at 9
// the answer is 1; with no undo yet, COALESCE gives 0 and every done run counts.
std::string RunsSinceLastUndoCount(const UndoneMonth& month) {
  const FeeRunRequest& r = month.request;
  std::string classMonth;
  classMonth += " BRANCH = '" + PasteText(r.Branch) + "'";
  classMonth += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "'";
  classMonth += " AND FEE_YM = '" + PasteText(month.feeYm) + "'";
  const std::string done = " AND OUTCOME = '" + std::string(kOutcomeDone) + "'";
  std::string s;
  s += "SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE" + classMonth;
  s += " AND RUN_KIND = '" + std::string(RunKindCode(RunKind::Run)) + "'" + done;
  s += " AND RECORD_NO > COALESCE((SELECT MAX(RECORD_NO) FROM TQ_RUN_RECORD WHERE" + classMonth;
  s += " AND RUN_KIND = '" + std::string(RunKindCode(RunKind::Undo)) + "'" + done + "), 0)";
  return s;
}

std::vector<std::string> AutomaticRowsKeeping(const UndoneMonth& month) {
  std::vector<std::string> keeping;
  for (const std::string& deletion : AutomaticRowsDeletions(month)) {
    keeping.push_back(RowsDeletedKeeping(month.request, month.feeYm, deletion, ""));
  }
  return keeping;
}

void KeepAutomaticRowsBeforeFirstRun(DataAccess& data, const FeeRunRequest& request) {
  const UndoneMonth month = UndoneMonthOf(request);
  // After a done run the automatic rows are no longer those from before it, and keeping them too
  // would mix two states in one undo.
  if (QueryCount(data, RunsSinceLastUndoCount(month)) > 0) return;
  for (const std::string& keeping : AutomaticRowsKeeping(month)) ExecuteOrStop(data, keeping);
}

std::string HandRowsDeletedKeeping(const ClassRun& run, const std::string& deletion) {
  return RowsDeletedKeeping(run.request, run.feeYm, deletion, kSavedByHand);
}

void KeepHandRowsDeletedBy(DataAccess& data, const ClassRun& run, const std::string& deletion) {
  ExecuteOrStop(data, HandRowsDeletedKeeping(run, deletion));
}

// The conditions must pick the same lines as the update of the new-price step: a line repriced but
// not kept could not get its old amounts back. excludedStudentList follows NOT IN directly and so
// brings its own brackets.
std::string HandLinesRepricedKeeping(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s = KeepingHead(r, run.feeYm, "TQT08", kKeptRepriced);
  s += Prefixed(kFeeLineColumns, "A.") + " FROM TQT08 A";
  // The lines the new-price step's update reprices.
  s += " WHERE A.BRANCH = '" + PasteText(r.Branch) + "'";
  s += " AND A.CLASS_NO = '" + PasteText(r.ClassNo) + "'";
  s += " AND A.FEE_YM = '" + PasteText(run.feeYm) + "'";
  s += " AND A.STUD_NO NOT IN " + run.excludedStudentList;
  s += StudentPart(run, " AND A.STUD_NO = '");
  s += " AND EXISTS (SELECT 1 FROM TQC05 B WHERE B.BRANCH = A.BRANCH AND B.FEE_KIND = A.FEE_KIND";
  s += " AND SUBSTR(B.REMK,1,1) = '" + PasteText(r.SFeeMark) + "')";
  // Saved by hand, and not repriced by an earlier run since the last undo.
  s += " AND (A.ENTRY_ID IS NULL OR A.ENTRY_ID <> 'ZZZZZZ')";
  // The first copy wins: a line at 1000 repriced to 1200 and by a second run to 1300 keeps its
  // copy of 1000, and that is what the undo restores.
  s += " AND NOT EXISTS (" + KeptRepricedLines(r, run.feeYm, "A.") + ")";
  return s;
}

void KeepHandLinesRepricedBy(DataAccess& data, const ClassRun& run) {
  // An empty mark would otherwise match the fee kinds whose REMK is empty.
  if (run.request.SFeeMark.empty()) return;
  ExecuteOrStop(data, HandLinesRepricedKeeping(run));
}

std::string KeptAutomaticRowCount(const UndoneMonth& month) {
  return "SELECT COUNT(*) FROM TQ_RUN_KEPT_ROW WHERE" + KeptBy(month.request, month.feeYm) +
         " AND ENTRY_ID = 'ZZZZZZ' AND KEPT_AS = '" + std::string(kKeptDeleted) + "'";
}

std::string RepricedLinesPutBack(const UndoneMonth& month) {
  // Each line repriced that is still there gets its amounts back; one the
  // clerk has since deleted stays deleted.
  const auto kept = [&](std::string_view selected) {
    return KeptRepricedLines(month.request, month.feeYm, "TQT08.", selected);
  };
  std::string s = "UPDATE TQT08 SET";
  // MIN makes the subquery give a single value even when several copies match the line.
  s += " FEE_AMT = (" + kept("MIN(K.FEE_AMT)") + "),";
  s += " ADJ_AMT = (" + kept("MIN(K.ADJ_AMT)") + ")";
  // Without this condition, lines that have no copy would get null amounts, as MIN over no rows is
  // null.
  s += " WHERE EXISTS (" + kept("1") + ")";
  return s;
}

std::string KeptFeeLinesPutBack(const UndoneMonth& month) { return KeptRowsPutBack(month, "TQT08"); }

std::string KeptSummaryRowsPutBack(const UndoneMonth& month) { return KeptRowsPutBack(month, "TQM05"); }

// Takes deleted and repriced copies alike. Left in place, they would be put back again by the next
// undo, and old repriced copies would keep HandLinesRepricedKeeping from taking new ones.
std::string KeptRowsDeletion(const UndoneMonth& month) {
  return "DELETE FROM TQ_RUN_KEPT_ROW WHERE" + KeptBy(month.request, month.feeYm);
}

}  // namespace tq
