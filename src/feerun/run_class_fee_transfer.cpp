/*
 * Carries one class through twelve database steps for one fee month and turns the way it ended
 * into a ClassRunOutcome. The typed month is checked first, then the months, user and clock go
 * into one ClassRun that every step is given. The steps run strictly in order, and the first
 * DbError or ClassRunStopped ends the class, so the steps after it do not run. The run itself
 * opens and rolls back no transaction, so rows of the steps before a failure are left for the
 * caller to deal with.
 */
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

// The shared result set is released whatever way the class ended.
void ReleaseQuietly(DataAccess& data) {
  // Called while a failure is being handled: an exception escaping here would replace the outcome
  // about to be returned.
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

ClassFailure ClassFailure::Raised(std::string_view step, const DbError& error) {
  // The step is kept as a view, so its text must outlive the failure; Failed copies it into the
  // outcome.
  return {.step = step, .reason = DbErrorReason(error), .error = error};
}

ClassRunOutcome ClassRunOutcome::Done(std::string classNo) {
  ClassRunOutcome outcome;
  outcome.classNo = std::move(classNo);
  outcome.done = true;
  return outcome;
}

ClassRunOutcome ClassRunOutcome::Failed(std::string classNo, ClassFailure failure) {
  ClassRunOutcome outcome;
  outcome.classNo = std::move(classNo);
  outcome.failedStep = std::string(failure.step);
  outcome.reason = std::move(failure.reason);
  outcome.error = std::move(failure.error);
  return outcome;
}

ClassRunOutcome ClassRunOutcome::NotTried(std::string classNo, ClassFailure failure) {
  // Built on Failed, so done stays false here too: notTried has to be looked at before a class is
  // told as failed.
  ClassRunOutcome outcome = Failed(std::move(classNo), std::move(failure));
  outcome.notTried = true;
  return outcome;
}

ClassRunOutcome ClassRunOutcome::Unconfirmed(std::string classNo, ClassFailure failure) {
  ClassRunOutcome outcome = Failed(std::move(classNo), std::move(failure));
  outcome.unconfirmed = true;
  return outcome;
}

ClassRunOutcome RunClassFeeTransfer(DataAccess& data, const FeeRunRequest& request, const StampClock& clock) {
  // A month that the month box would refuse never reaches the database:
  // 9405x would otherwise write rows for a month that does not exist.
  if (CheckTypedMonth(request.FeeYmText).verdict != TypedMonthVerdict::Accepted) {
    // Returned before any statement, so there is nothing to release.
    return ClassRunOutcome::Failed(request.ClassNo,
                                   {.step = StepName(RunStep::FeeMonths), .reason = std::string(kMonthFormatError)});
  }
  const FeeMonths months = DeriveFeeMonths(request.FeeYmText);
  ClassRun run{.request = request,
               .userId = data.Context().UserId,
               .feeYm = months.feeYm,
               .prevFeeYm = months.prevFeeYm,
               .excludedStudentList = "('')",
               .clock = clock};

  // Moved on before each call, never after it, because the handlers below name the failed step
  // from it.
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
    // Until here the run carries only the initial list; the steps from the template lines on get
    // the loaded one.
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
    // Must stay last: it sums the month's fee lines, so a line written after it, such as a Z1
    // offset, would be missing from the student's total.
    WriteReceivableSummary(data, run);
  } catch (const DbError& error) {
    ReleaseQuietly(data);
    return ClassRunOutcome::Failed(request.ClassNo, ClassFailure::Raised(StepName(step), error));
  } catch (const ClassRunStopped& stopped) {
    ReleaseQuietly(data);
    // A stop carries only its text, so the outcome's error stays empty, unlike above.
    return ClassRunOutcome::Failed(request.ClassNo, {.step = StepName(step), .reason = stopped.what()});
  }
  return ClassRunOutcome::Done(request.ClassNo);
}

ClassRunOutcome RunClassFeeTransfer(DataAccess& data, const FeeRunRequest& request) {
  const SystemStampClock clock;
  return RunClassFeeTransfer(data, request, clock);
}

}  // namespace tq
