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
// closing rows (MODIFY_ID 'Z3') the run wrote into the month before, and
// the prepayments it offset: unapplied again, naming the class they named
// before, as the run kept them (feerun/run_prepayments.h).
//
// Refused, with nothing written: a month the next month of the class was
// run after (its balances were carried out of this one: that month is
// undone first); a month whose automatic rows were there before the first
// run on record, such as an older program's run, whose rows before it no
// record holds.
#include <optional>
#include <string>
#include <string_view>

#include "feerun/fee_run_request.h"
#include "feerun/run_class_fee_transfer.h"

namespace tq {

class DataAccess;

// The month an undo takes back.
struct UndoneMonth {
  const FeeRunRequest& request;
  std::string feeYm;      // 200505
  std::string prevFeeYm;  // 200504
  std::string nextFeeYm;  // 200506
};

enum class UndoStep {
  FeeMonths = 1,
  UndoAllowed,
  PrepaymentsPutBack,
  FeeLineRemoval,
  SummaryRowRemoval,
  CarriedLineRemoval,
  ClosingRowRemoval,
};

std::string_view UndoStepName(UndoStep step);

// The checks, each built in one place.
std::string NextMonthAutoLineCount(const UndoneMonth& month);
std::string AutoRowsOfMonthCount(const UndoneMonth& month);
std::string RunsOnRecordQuery(const UndoneMonth& month);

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

// Undoes the class's month; a refusal or a failed statement stops it at
// its step.
ClassRunOutcome UndoClassFeeMonth(DataAccess& data, const FeeRunRequest& request);

}  // namespace tq
