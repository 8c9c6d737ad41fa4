/*
 * Totals the fee month's TQT08 lines into summary rows with a single INSERT ... SELECT, so the
 * database does the adding. It has to run after every step that writes or reprices fee lines,
 * since later changes would not reach the totals.
 */
#include "feerun/receivable_summary.h"

#include "common/host.h"
#include "common/stamp_clock.h"
#include "common/text_helpers.h"
#include "data/data_access.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/statement_pieces.h"

namespace tq {
namespace {

constexpr int kSummaryPause = 1000;

}  // namespace

std::string ReceivableSummaryInsert(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  const std::string user = PasteText(run.userId);
  std::string s;
  s += SummaryRowInsertColumns();
  // The bracket closes the column list that SummaryRowInsertColumns leaves open. Negative offset
  // lines lower the sum: lines of 3000 and -500 under one fee way give 2500.
  s += " ) SELECT BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,SUM(ADJ_AMT),0,SUM(ADJ_AMT),0,";
  s += "'" + user + "'" + " , ";
  s += "'ZZZZZZ'" " , ";
  s += "'" + run.clock.Today() + "'" + " , ";
  s += "'" + run.clock.Now() + "'" + " , ";
  s += "'" + user + "'" + " , ";
  s += "'" + run.clock.Today() + "'" + " , ";
  s += "'" + run.clock.Now() + "'" + "  ";
  s += " FROM TQT08  WHERE 1 = 1 ";
  s += " and BRANCH = '" + PasteText(r.Branch) + "' ";
  s += " AND CLASS_NO = '" + PasteText(r.ClassNo) + "' ";
  s += " AND FEE_YM = '" + PasteText(run.feeYm) + "' ";
  s += StudentPart(run);
  s += " and STUD_NO NOT IN " + run.excludedStudentList;
  s += " GROUP BY BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO ";
  return s;
}

void WriteReceivableSummary(DataAccess& data, const ClassRun& run) {
  ExecuteOrStop(data, ReceivableSummaryInsert(run));
  YieldAndPause(data.HostInterface(), kSummaryPause);
}

}  // namespace tq
