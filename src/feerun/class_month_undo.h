#pragma once
// The undo of a class's fee month (撤銷轉檔): what the runs of the class
// and month wrote is removed and what they changed is put back, so that
// the class's rows stand as they did before the first run of the month;
// rows saved by hand stay. It runs as a class's run does, through the
// class loop, in the class's own unit of work under the same run lock, and
// is counted before and after.
//
// Taken back: the month's automatic fee lines (regular, brought forward,
// prepayment offsets) and summary rows, the carried-forward lines (Z3) and
// closing rows (MODIFY_ID 'Z3') of the month before; put back: the rows the
// runs kept before they deleted or repriced them (feerun/run_kept_rows.h)
// and the prepayments they offset, unapplied again, naming the class they
// named before (feerun/run_prepayments.h).
//
// Refused, with nothing written: a month with nothing to take back; a month
// the next month of the class was run after (its balances were carried out
// of this one: that month is undone first); a month whose automatic rows
// no record of this program holds as they were before its first run, such
// as an older program's run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/named_read.h"
#include "feerun/fee_run_request.h"
#include "feerun/run_class_fee_transfer.h"
#include "feerun/run_report.h"

namespace tq {

class DataAccess;

// The reason of an undo of a month with nothing to take back.
inline constexpr std::string_view kNothingToUndo = "沒有可撤銷的轉檔";

// The month an undo takes back.
struct UndoneMonth {
  const FeeRunRequest& request;
  std::string feeYm;      // 200505
  std::string prevFeeYm;  // 200504
  std::string nextFeeYm;  // 200506
};

// The class's month of the request; the typed month must be accepted.
UndoneMonth UndoneMonthOf(const FeeRunRequest& request);

enum class UndoStep {
  FeeMonths = 1,
  UndoAllowed,
  PrepaymentsPutBack,
  FeeLineRemoval,
  SummaryRowRemoval,
  CarriedLineRemoval,
  ClosingRowRemoval,
  KeptRowsPutBack,
};

std::string_view UndoStepName(UndoStep step);

// The checks, each built in one place.
std::string NextMonthAutoLineCount(const UndoneMonth& month);
std::string AutoRowsOfMonthCount(const UndoneMonth& month);
std::string RunsOnRecordQuery(const UndoneMonth& month);
// The month's undos done, on record.
std::string UndosOnRecordCount(const UndoneMonth& month);

// A kept prepayment, as TQ_RUN_PREPAYMENT holds it.
struct OffsetPrepayment {
  std::string entryNo;
  std::string studNo;
  std::string activeYm;
  std::optional<std::string> amount;        // PREPAY_AMT as stored
  std::optional<std::string> priorClassNo;  // CLASS_NO before the run
};
std::string OffsetPrepaymentCount(const UndoneMonth& month, const OffsetPrepayment& prepayment);
std::string OffsetPrepaymentPutBack(const UndoneMonth& month, const OffsetPrepayment& prepayment);

std::string AutoFeeLinesOfMonthDeletion(const UndoneMonth& month);
std::string AutoSummaryRowsOfMonthDeletion(const UndoneMonth& month);
std::string CarriedLinesOfPreviousMonthDeletion(const UndoneMonth& month);
std::string ClosingRowsOfPreviousMonthDeletion(const UndoneMonth& month);
// The four above, in the order the undo issues them.
std::vector<std::string> AutomaticRowsDeletions(const UndoneMonth& month);

// Undoes the class's month; a refusal or a failed statement stops it at
// its step.
ClassRunOutcome UndoClassFeeMonth(DataAccess& data, const FeeRunRequest& request);

// The classes whose month an undo has something to take back from (a run
// done since its last undo) or refuses with its reason (automatic rows and
// no run or undo of the month on record), in their order: an undo of none of them is refused
// before anything is written. Reads only, in the remote mode through the
// tier (UndoableMonthRead).
std::vector<std::string> ClassesToUndo(DataAccess& data, const FeeRunRequest& shared,
                                       const std::vector<std::string>& classNos);
// What an undo has to take back from the class's month: the runs on record
// since its last undo (none without a run record), the month's automatic
// rows and its undos done, one count each in one row. The typed month must be
// accepted. Its arguments are the branch, the stored month, the month
// before and the class, each a value of the query, so that the tier
// builds the same read from them (UndoableMonthReadOf) with each bound.
NamedRead UndoableMonthRead(const std::string& branch, const std::string& feeYmText, const std::string& classNo,
                            bool recordThere);
NamedRead UndoableMonthReadOf(const std::vector<std::string>& arguments, bool recordThere);
// 沒有可撤銷的轉檔, naming the month and the classes.
std::string NothingToUndoText(const std::string& month, const std::vector<std::string>& classNos);

// The question asked before an undo: the month in words, the classes, and
// what the undo's preview found it will take back, each figure before ->
// after; the classes the preview could not undo are named with their reason.
std::string UndoQuestion(const std::string& month, const RunReport& preview);

}  // namespace tq
