#include "feerun/run_class_fee_transfer.h"

#include <string>

#include "common/stamp_clock.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "feerun/balance_carry_forward.h"
#include "feerun/class_run.h"
#include "feerun/earlier_rows_removal.h"
#include "feerun/execute_until_clear.h"
#include "feerun/fee_months.h"
#include "feerun/periodic_and_added_fees.h"
#include "feerun/prepayment_offset.h"
#include "feerun/receivable_summary.h"
#include "feerun/regular_fee_lines.h"
#include "feerun/run_steps.h"

namespace tq {
namespace {

ClassRunOutcome Stopped(const FeeRunRequest& request, RunStep step, std::string reason,
                        std::optional<DbError> error = std::nullopt) {
  ClassRunOutcome outcome;
  outcome.classNo = request.ClassNo;
  outcome.done = false;
  outcome.failedStep = std::string(StepName(step));
  outcome.reason = std::move(reason);
  outcome.error = std::move(error);
  return outcome;
}

// The shared result set is released whatever way the class ended.
void ReleaseQuietly(DataAccess& data) {
  try {
    data.ReleaseDataObjects();
  } catch (...) {
    // Nothing is left to report about a release.
  }
}

}  // namespace

std::string DbErrorReason(const DbError& error) {
  return "執行錯誤，Error Code:" + std::to_string(error.Number()) + " " + error.Description();
}

ClassRunOutcome RunClassFeeTransfer(DataAccess& data, const FeeRunRequest& request, const StampClock& clock) {
  // A month that the month box would refuse never reaches the database:
  // 9405x would otherwise write rows for a month that does not exist.
  if (CheckTypedMonth(request.FeeYmText).verdict != TypedMonthVerdict::Accepted) {
    return Stopped(request, RunStep::FeeMonths, std::string(kMonthFormatError));
  }
  const FeeMonths months = DeriveFeeMonths(request.FeeYmText);
  ClassRun run{.request = request,
               .userId = data.Context().UserId,
               .feeYm = months.feeYm,
               .prevFeeYm = months.prevFeeYm,
               .excludedStudentList = "('')",
               .clock = clock};

  RunStep step = RunStep::PrepaymentReset;
  try {
    // The order carries meaning: the reset finds its prepayments through the
    // offset lines that the next step deletes, and the students saved by
    // hand are those whose summary rows survive the removal.
    ResetAppliedPrepayments(data, run);
    step = RunStep::AutoFeeLineRemoval;
    RemoveAutoFeeLines(data, run);
    step = RunStep::AutoSummaryRowRemoval;
    RemoveAutoSummaryRows(data, run);
    step = RunStep::ExcludedStudents;
    run.excludedStudentList = LoadExcludedStudentList(data, run);
    step = RunStep::TemplateLines;
    WriteTemplateLines(data, run);
    step = RunStep::PreviousMonthCopy;
    CopyPreviousMonthLines(data, run);
    step = RunStep::PeriodicFees;
    WritePeriodicLines(data, run);
    step = RunStep::NewPrices;
    ApplyNewPrices(data, run);
    step = RunStep::AddedFeeKinds;
    AddFeeKinds(data, run);
    step = RunStep::BalanceCarryForward;
    CarryBalancesForward(data, run);
    step = RunStep::PrepaymentOffset;
    OffsetPrepayments(data, run);
    step = RunStep::ReceivableSummary;
    WriteReceivableSummary(data, run);
  } catch (const DbError& error) {
    ReleaseQuietly(data);
    return Stopped(request, step, DbErrorReason(error), error);
  } catch (const ClassRunStopped& stopped) {
    ReleaseQuietly(data);
    return Stopped(request, step, stopped.what());
  }
  ClassRunOutcome outcome;
  outcome.classNo = request.ClassNo;
  outcome.done = true;
  return outcome;
}

ClassRunOutcome RunClassFeeTransfer(DataAccess& data, const FeeRunRequest& request) {
  const SystemStampClock clock;
  return RunClassFeeTransfer(data, request, clock);
}

}  // namespace tq
