/*
 * Maps a step of a class's run to a fixed Chinese text. The views point at string literals, so a
 * caller may keep them without copying.
 */
#include "feerun/run_steps.h"

namespace tq {

std::string_view StepName(RunStep step) {
  switch (step) {
    case RunStep::FeeMonths: return "推算處理年月";
    case RunStep::PrepaymentReset: return "還原預收款沖銷註記";
    case RunStep::AutoFeeLineRemoval: return "刪除舊有自動產生之費用明細";
    case RunStep::AutoSummaryRowRemoval: return "刪除舊有自動產生之應收彙總";
    case RunStep::ExcludedStudents: return "讀取手動存檔之學生";
    case RunStep::TemplateLines: return "依班級收費標準產生費用明細";
    case RunStep::PreviousMonthCopy: return "複製上月每月收費明細";
    case RunStep::PeriodicFees: return "產生定期收費明細";
    case RunStep::NewPrices: return "更新為新費用";
    case RunStep::AddedFeeKinds: return "加入新增收費項目";
    case RunStep::BalanceCarryForward: return "結轉上月餘額";
    case RunStep::PrepaymentOffset: return "沖銷預收款";
    case RunStep::ReceivableSummary: return "產生當月應收彙總";
  }
  // Reached only by a value outside the enumerators, such as 0, since they start at 1.
  return "";
}

}  // namespace tq
