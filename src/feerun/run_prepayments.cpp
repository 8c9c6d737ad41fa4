/*
 * Builds the table and the statements that remember which prepayments a run offsets. Keeping
 * copies them with a single INSERT ... SELECT on the offset's own conditions, so it has to run
 * before the offset changes those rows. Reading them back and deleting them one at a time by
 * ENTRY_NO serve the undo.
 */
#include "feerun/run_prepayments.h"

#include "common/number_text.h"
#include "common/stamp_clock.h"
#include "common/text_helpers.h"
#include "data/data_access.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/fee_months.h"
#include "feerun/prepayment_offset.h"

namespace tq {

std::string RunPrepaymentTableCreation(SqlDialect dialect) {
  const bool mariaDb = dialect == SqlDialect::MariaDB;
  std::string s;
  s += "CREATE TABLE IF NOT EXISTS TQ_RUN_PREPAYMENT (";
  // SQLite numbers rows itself only when the key is declared on the column; MariaDB takes the key
  // at the end of the statement.
  s += mariaDb ? "ENTRY_NO BIGINT NOT NULL AUTO_INCREMENT," : "ENTRY_NO INTEGER PRIMARY KEY AUTOINCREMENT,";
  s += " BRANCH VARCHAR(10) NULL, CLASS_NO VARCHAR(20) NULL, FEE_YM VARCHAR(8) NULL,";
  s += " STUD_NO VARCHAR(20) NULL, ACTIVE_YM VARCHAR(10) NULL,";
  s += mariaDb ? " PREPAY_AMT DECIMAL(18,4) NULL," : " PREPAY_AMT NUMERIC NULL,";
  s += " PRIOR_CLASS_NO VARCHAR(20) NULL";
  // This collation tells capitals from small letters and counts trailing blanks, as SQLite's
  // comparison does by default.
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
  // This CLASS_NO is the prepayment's own column, the class it names now; the run's class is the
  // pasted text above.
  s += "STUD_NO,ACTIVE_YM,PREPAY_AMT,CLASS_NO";
  s += PrepaymentsTakingPart(run);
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
  ExecuteOrStop(data, PrepaymentsToOffsetKeeping(run));
}

std::string OffsetPrepaymentsQuery(const FeeRunRequest& request, const std::string& feeYm) {
  std::string s;
  s += "SELECT ENTRY_NO, STUD_NO, ACTIVE_YM, PREPAY_AMT, PRIOR_CLASS_NO FROM TQ_RUN_PREPAYMENT";
  s += " WHERE BRANCH = '" + PasteText(request.Branch) + "'";
  s += " AND CLASS_NO = '" + PasteText(request.ClassNo) + "'";
  s += " AND FEE_YM = '" + PasteText(feeYm) + "'";
  // ENTRY_NO grows with each insert, so this is the order of keeping.
  s += " ORDER BY ENTRY_NO";
  return s;
}

std::string OffsetPrepaymentDeletion(const std::string& entryNo) {
  // The number stands unquoted, so the text is read as a whole number and written out again, and
  // nothing else of it enters the statement.
  return "DELETE FROM TQ_RUN_PREPAYMENT WHERE ENTRY_NO = " + std::to_string(ReadWholeNumber(entryNo));
}

}  // namespace tq
