/*
 * Builds the SQL that notes in TQ_RUN_PREPAYMENT which prepayments a run is about to offset, and
 * reads or deletes those notes for an undo. KeepPrepaymentsToOffset is the way in for a run: it
 * weighs the notes already kept for the class and month against the prepayments applied in TQM06,
 * then keeps the new ones in one statement or row by row. Both ways pick their rows with
 * PrepaymentsTakingPart, and they must run before the offset changes CLASS_NO, since its present
 * value is what gets noted.
 */
#include "feerun/run_prepayments.h"

#include <map>
#include <vector>

#include "common/number_text.h"
#include "common/stamp_clock.h"
#include "common/text_helpers.h"
#include "common/money.h"
#include "data/data_access.h"
#include "data/query_rows.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/fee_months.h"
#include "feerun/prepayment_offset.h"

namespace tq {

// ENTRY_NO grows with each insert, which gives the notes their order. SQLite declares the key
// within the column, while MariaDB names it in a clause at the end, hence the two closings.
std::string RunPrepaymentTableCreation(SqlDialect dialect) {
  const bool mariaDb = dialect == SqlDialect::MariaDB;
  std::string s;
  s += "CREATE TABLE IF NOT EXISTS TQ_RUN_PREPAYMENT (";
  s += mariaDb ? "ENTRY_NO BIGINT NOT NULL AUTO_INCREMENT," : "ENTRY_NO INTEGER PRIMARY KEY AUTOINCREMENT,";
  s += " BRANCH VARCHAR(10) NULL, CLASS_NO VARCHAR(20) NULL, FEE_YM VARCHAR(8) NULL,";
  s += " STUD_NO VARCHAR(20) NULL, ACTIVE_YM VARCHAR(10) NULL,";
  s += mariaDb ? " PREPAY_AMT DECIMAL(18,4) NULL," : " PREPAY_AMT NUMERIC NULL,";
  s += " PRIOR_CLASS_NO VARCHAR(20) NULL";
  if (mariaDb) s += ", PRIMARY KEY (ENTRY_NO)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin";
  else s += ")";
  return s;
}

const ProgramTable kRunPrepaymentTable{.name = "TQ_RUN_PREPAYMENT",
                                       .purpose = "轉檔沖銷預收款紀錄",
                                       .rights = "SELECT, INSERT, DELETE",
                                       .creation = RunPrepaymentTableCreation};

std::string PrepaymentsToOffsetKeeping(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s;
  s += "INSERT INTO TQ_RUN_PREPAYMENT (BRANCH,CLASS_NO,FEE_YM,STUD_NO,ACTIVE_YM,PREPAY_AMT,PRIOR_CLASS_NO)";
  s += " SELECT '" + PasteText(r.Branch) + "','" + PasteText(r.ClassNo) + "','" + PasteText(run.feeYm) + "',";
  // These four follow the last four names of the insert's column list: the CLASS_NO read here is
  // the class the prepayment names now, and it lands in PRIOR_CLASS_NO.
  s += "STUD_NO,ACTIVE_YM,PREPAY_AMT,CLASS_NO";
  s += PrepaymentsTakingPart(run);
  return s;
}

namespace {

// A prepayment as the offset tells it from another: its student, class
// prefix and amount.
std::string PrepaymentKey(const DbValue& stud, const DbValue& activeYm, const DbValue& amount) {
  // Amounts from both tables pass through the same reading and writing, so the comparison does not
  // hang on how each column prints its decimals. A NULL amount has its own mark; a NULL student or
  // ACTIVE_YM counts as an empty one.
  return stud.value_or("") + "|" + activeYm.value_or("") + "|" + (amount ? ReadAmount(*amount).ToText() : "NULL");
}

// Groups by the same three columns PrepaymentKey joins, with the count as the fourth. It covers
// the class as a whole, without a month.
std::string AppliedPrepaymentsQuery(const FeeRunRequest& request) {
  std::string s;
  s += "SELECT STUD_NO, ACTIVE_YM, PREPAY_AMT, COUNT(*) FROM TQM06";
  s += " WHERE BRANCH = '" + PasteText(request.Branch) + "'";
  s += " AND CLASS_NO = '" + PasteText(request.ClassNo) + "' AND PROC_YN = 'Y'";
  s += " GROUP BY STUD_NO, ACTIVE_YM, PREPAY_AMT";
  return s;
}

// Kept prepayments no longer applied to the class, by key: each was
// unapplied by hand since, and the offset will take it again.
std::map<std::string, long long> KeptButUnapplied(DataAccess& data, const FeeRunRequest& request,
                                                  const std::string& feeYm) {
  std::map<std::string, long long> surplus;
  ReadQueryRows(data, OffsetPrepaymentsQuery(request, feeYm), [&](ResultSet& rows) {
    for (; !rows.Eof(); rows.MoveNext()) ++surplus[PrepaymentKey(rows.Value(1), rows.Value(2), rows.Value(3))];
  });
  // An empty map means nothing was kept for this month, which the caller takes as a first run.
  if (surplus.empty()) return surplus;
  ReadQueryRows(data, AppliedPrepaymentsQuery(request), [&](ResultSet& rows) {
    for (; !rows.Eof(); rows.MoveNext()) {
      const auto kept = surplus.find(PrepaymentKey(rows.Value(0), rows.Value(1), rows.Value(2)));
      // Two kept and one still applied leave 1, to be offset again without a new note. One kept
      // and three applied leave -2, which the caller treats like zero.
      if (kept != surplus.end()) kept->second -= ReadWholeNumber(TrimText(rows.Value(3).value_or("0")));
    }
  });
  return surplus;
}

}  // namespace

std::string PrepaymentsToOffsetQuery(const ClassRun& run) {
  return "SELECT STUD_NO,ACTIVE_YM,PREPAY_AMT,CLASS_NO" + PrepaymentsTakingPart(run);
}

// Expects the row in the column order of PrepaymentsToOffsetQuery, 0 for STUD_NO to 3 for
// CLASS_NO. A NULL stays NULL and does not become an empty text.
std::string PrepaymentToOffsetKeeping(const ClassRun& run, const DbRow& prepayment) {
  const auto literal = [](const DbValue& v) { return v ? "'" + PasteText(*v) + "'" : std::string("NULL"); };
  const FeeRunRequest& r = run.request;
  std::string s;
  s += "INSERT INTO TQ_RUN_PREPAYMENT (BRANCH,CLASS_NO,FEE_YM,STUD_NO,ACTIVE_YM,PREPAY_AMT,PRIOR_CLASS_NO)";
  s += " VALUES ('" + PasteText(r.Branch) + "','" + PasteText(r.ClassNo) + "','" + PasteText(run.feeYm) + "',";
  s += literal(prepayment.at(0)) + "," + literal(prepayment.at(1)) + ",";
  s += (prepayment.at(2) ? ReadAmount(*prepayment.at(2)).ToText() : std::string("NULL")) + ",";
  s += literal(prepayment.at(3)) + ")";
  return s;
}

void KeepPrepaymentsToOffset(DataAccess& data, const FeeRunRequest& request) {
  const FeeMonths months = DeriveFeeMonths(request.FeeYmText);
  const SystemStampClock clock;
  const ClassRun run{.request = request,
                     .userId = data.Context().UserId,
                     .feeYm = months.feeYm,
                     .prevFeeYm = months.prevFeeYm,
                     .excludedStudentList = "('')",
                     .clock = clock};
  std::map<std::string, long long> surplus = KeptButUnapplied(data, request, run.feeYm);
  if (surplus.empty()) {
    ExecuteOrStop(data, PrepaymentsToOffsetKeeping(run));
    return;
  }
  // A kept prepayment that was unapplied by hand and is offset again is
  // kept once, as the first run found it: an undo puts it back so.
  const std::vector<DbRow> toOffset =
      ReadQueryRows(data, PrepaymentsToOffsetQuery(run), [](ResultSet& rows) { return rows.Rows(); });
  for (const DbRow& prepayment : toOffset) {
    // A key never kept starts at 0 here and so gets its note. With a surplus of 1 and three equal
    // candidates, the first is passed over and the other two are kept.
    long long& unapplied = surplus[PrepaymentKey(prepayment.at(0), prepayment.at(1), prepayment.at(2))];
    if (unapplied > 0) {
      --unapplied;
      continue;
    }
    ExecuteOrStop(data, PrepaymentToOffsetKeeping(run, prepayment));
  }
}

std::string OffsetPrepaymentsQuery(const FeeRunRequest& request, const std::string& feeYm) {
  std::string s;
  // KeptButUnapplied reads columns 1 to 3 by position, so a change of this order must be made
  // there too.
  s += "SELECT ENTRY_NO, STUD_NO, ACTIVE_YM, PREPAY_AMT, PRIOR_CLASS_NO FROM TQ_RUN_PREPAYMENT";
  s += " WHERE BRANCH = '" + PasteText(request.Branch) + "'";
  s += " AND CLASS_NO = '" + PasteText(request.ClassNo) + "'";
  s += " AND FEE_YM = '" + PasteText(feeYm) + "'";
  s += " ORDER BY ENTRY_NO";
  return s;
}

std::string OffsetPrepaymentDeletion(const std::string& entryNo) {
  // The number is parsed and printed again, so the statement carries digits and not the text
  // passed in.
  return "DELETE FROM TQ_RUN_PREPAYMENT WHERE ENTRY_NO = " + std::to_string(ReadWholeNumber(entryNo));
}

}  // namespace tq
