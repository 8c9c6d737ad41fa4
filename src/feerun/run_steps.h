#pragma once
// The thirteen steps of one class's run, in their order, with the names by
// which a clerk is told where a run stopped.
#include <string_view>

namespace tq {

enum class RunStep {
  FeeMonths = 1,
  PrepaymentReset,
  AutoFeeLineRemoval,
  AutoSummaryRowRemoval,
  ExcludedStudents,
  TemplateLines,
  PreviousMonthCopy,
  PeriodicFees,
  NewPrices,
  AddedFeeKinds,
  BalanceCarryForward,
  PrepaymentOffset,
  ReceivableSummary,
};

std::string_view StepName(RunStep step);

}  // namespace tq
