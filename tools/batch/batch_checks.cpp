/*
 * Settles which classes a batch runs, or why it runs none, from what the branch's data says.
 * PlanBatch checks the branch, the classes, the fee kinds, the student and the month in that order
 * and returns at the first that does not hold, so one refusal is told at a time. PlanReads names
 * the reads those checks need under the same conditions on the options, so a check that gains or
 * loses a read has to change in both.
 */
#include "batch/batch_checks.h"

#include <algorithm>
#include <optional>

#include "feerun/branch_lists.h"
#include "feerun/class_month_fit.h"
#include "feerun/periodic_and_added_fees.h"

namespace tq::batch {
namespace {

bool Holds(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

BatchPlan Refused(std::string why) {
  return {.verdict = PlanVerdict::Refused, .classes = {}, .message = std::move(why), .notice = {}};
}

// The codes of --add or --drop, taken apart as the run takes the added kinds
// apart, each a fee kind of the branch.
std::optional<std::string> UnknownFeeKind(const std::vector<std::string>& branchKinds, const std::string& codes,
                                          const std::string& option, const std::string& branch) {
  for (const std::string& code : SplitAddedKinds(codes)) {
    if (!Holds(branchKinds, code)) return option + " 的費用種類「" + code + "」不是分校 " + branch + " 的費用種類";
  }
  return std::nullopt;
}

}  // namespace

std::vector<NamedRead> PlanReads(const std::string& branch, const BatchOptions& options) {
  if (options.history || options.check) return {};
  std::vector<NamedRead> reads = {BranchClassCountRead(branch), ClassGridRead(branch)};
  if (!options.addFeeKind.empty() || !options.delFeeKind.empty()) reads.push_back(BranchFeeKindCodesRead(branch));
  if (!options.studNo.empty()) reads.push_back(StudentClassesRead(branch, options.studNo));
  // The month check needs both reads; PlanBatch skips it under the same two options.
  if (!options.anyMonth && !options.undo) {
    reads.push_back(BranchStartDatesRead(branch));
    reads.push_back(BranchLastBilledMonthsRead(branch));
  }
  return reads;
}

BatchPlan PlanBatch(DataAccess& data, const std::string& branch, const BatchOptions& options) {
  // Comes first: with --all, a mistyped branch would otherwise look like one whose classes are all
  // closed.
  if (CountBranchClasses(data, branch) == 0) return Refused("分校 " + branch + " 沒有任何班級，請確認分校代號");

  BatchPlan plan;
  std::vector<std::string> open;
  for (const ClassListRow& row : LoadOpenClasses(data, branch)) open.push_back(row.classKey);
  if (options.allClasses) {
    plan.classes = open;
  } else {
    for (const std::string& key : options.classes) {
      // One class that is not open refuses the whole batch, whatever was found before it.
      if (!Holds(open, key)) return Refused("班級 " + key + " 不是分校 " + branch + " 開班中的班級");
      plan.classes.push_back(key);
    }
  }

  if (!options.addFeeKind.empty() || !options.delFeeKind.empty()) {
    const std::vector<std::string> kinds = LoadBranchFeeKindCodes(data, branch);
    for (const auto& [codes, option] : {std::pair{options.addFeeKind, "--add"}, {options.delFeeKind, "--drop"}}) {
      if (std::optional<std::string> why = UnknownFeeKind(kinds, codes, option, branch)) return Refused(*why);
    }
  }

  // ParseBatchOptions insists on --class or --all, so the list is empty here only with --all.
  // Standing after the fee kinds, this lets a mistyped kind be refused first.
  if (plan.classes.empty()) {
    return {.verdict = PlanVerdict::NothingOpen,
            .classes = {},
            .message = "分校 " + branch + " 的班級都已結束，沒有開班中的班級可處理",
            .notice = {}};
  }

  if (!options.studNo.empty()) {
    const std::vector<std::string> enrolled = LoadStudentClasses(data, branch, options.studNo);
    // One enrolled class is enough; the other classes stay in the plan.
    const bool inOne = std::any_of(plan.classes.begin(), plan.classes.end(),
                                   [&](const std::string& key) { return Holds(enrolled, key); });
    if (!inOne) return Refused("學生 " + options.studNo + " 沒有就讀所選的任何班級（分校 " + branch + "）");
  }

  // A dry run writes nothing, so its month is not refused, only told; an
  // undo takes a month back, most of all one that did not fit.
  if (!options.anyMonth && !options.undo) {
    const std::string month = options.month.value_or("");
    const std::vector<MonthMisfit> misfits = MonthMisfits(data, branch, month, plan.classes);
    if (!misfits.empty() && options.dryRun) {
      plan.notice = "注意：轉檔月份 " + FeeMonthInWords(month) +
                    "不在下列班級的轉檔月份內，可能輸入錯誤；"
                    "不加 --dry-run 時不會轉檔（確定是這個月份請加 --any-month）：\n" +
                    MisfitLines(misfits);
    } else if (!misfits.empty()) {
      // One misfit refuses them all: of three classes asked for with one misfit, none runs.
      return Refused("轉檔月份 " + FeeMonthInWords(month) +
                     "不在下列班級的轉檔月份內，未處理任何班級；確定是這個月份請加 --any-month：\n" +
                     MisfitLines(misfits));
    }
  }
  return plan;
}

}  // namespace tq::batch
