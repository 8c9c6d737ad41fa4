#include "feerun/prepayment_offset.h"

#include "common/host.h"
#include "common/text_helpers.h"
#include "data/data_access.h"
#include "feerun/class_run.h"
#include "feerun/execute_until_clear.h"
#include "feerun/statement_pieces.h"

namespace tq {
namespace {

constexpr int kOffsetPause = 1000;

// The current members of the class, as both statements select them.
std::string CurrentMembers(const ClassRun& run) {
  std::string s;
  s += " AND STUD_NO IN (SELECT STUD_NO FROM TQT02 WHERE BRANCH='" + PasteText(run.request.Branch) + "' ";
  s += " AND CLASS_NO = '" + PasteText(run.request.ClassNo) + "' ";
  s += StudentPart(run);
  s += " AND STATUS_CODE='0') ";
  return s;
}

}  // namespace

std::string PrepaymentsTakingPart(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s;
  s += " FROM TQM06  WHERE 1 = 1 ";
  s += " and BRANCH = '" + PasteText(r.Branch) + "' ";
  s += StudentPart(run);
  s += " AND PROC_YN = 'N' ";
  s += " AND ACTIVE_YM = '" + PasteText(ClassPrefix(run)) + "' ";
  s += CurrentMembers(run);
  return s;
}

std::string PrepaymentOffsetInsert(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s;
  s += FeeLineInsertColumns();
  s += " SELECT  '" + PasteText(r.Branch) + "','" + PasteText(r.ClassNo) + "',";
  s += "'" + PasteText(run.feeYm) + "', ";
  s += " STUD_NO,'1000','Z1','1',";
  s += " -(SUM(PREPAY_AMT)),0,-(SUM(PREPAY_AMT)),'',";
  s += StampValues(run);
  s += PrepaymentsTakingPart(run);
  s += " GROUP BY STUD_NO ";
  return s;
}

std::string PrepaymentMarkUpdate(const ClassRun& run) {
  const FeeRunRequest& r = run.request;
  std::string s;
  s += "UPDATE TQM06 SET PROC_YN='Y',CLASS_NO='" + PasteText(r.ClassNo);
  s += "'  WHERE 1 = 1 ";
  s += " and BRANCH = '" + PasteText(r.Branch) + "' ";
  s += " AND PROC_YN = 'N' ";
  s += StudentPart(run);
  s += " AND ACTIVE_YM = '" + PasteText(ClassPrefix(run)) + "' ";
  s += CurrentMembers(run);
  return s;
}

void OffsetPrepayments(DataAccess& data, const ClassRun& run) {
  // The insert reads the rows by PROC_YN 'N', which the marking changes: it
  // must come first. In the direct mode both belong to the class's
  // transaction, so no prepayment is ever marked without its offset line.
  ExecuteOrStop(data, PrepaymentOffsetInsert(run));
  ExecuteOrStop(data, PrepaymentMarkUpdate(run));
  YieldAndPause(data.HostInterface(), kOffsetPause);
}

}  // namespace tq
