#pragma once
// One class's unit of work: what keeps other runs of the class and month
// out while this run writes it, and what makes its rows stand or undoes
// them. Two forms: the direct class transaction with its run lock (at the
// tier too, where the remote mode's classes run), and the dry run's
// savepoint in the run's one transaction. Every class runs through one of
// them the same way: claim, count, run, count, keep; any other way out
// abandons.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feerun/class_loop.h"
#include "feerun/dry_run_chain.h"
#include "feerun/run_record.h"

namespace tq {

class Connection;

// The steps a class fails in outside the run's own, in the clerk's words.
inline constexpr std::string_view kClaimStep = "確認班級未在轉檔中";
inline constexpr std::string_view kCountStep = "統計本班級資料";
inline constexpr std::string_view kCommitStep = "確認寫入";
// What a class tells while another run's class, here or at the tier, goes first.
inline constexpr std::string_view kWaitingForAnotherRun = "等待其他轉檔完成後處理";

// Why a class could not be claimed, when the database raised.
std::string ClaimFailureReason(const DbError& error);

// Why a class was not claimed, in the clerk's words: another run holds it,
// or the database file stayed busy; or an earlier run of the same request
// was recorded (ClassRunRecord), whose report is then the class's.
struct ClaimRefused {
  std::string reason;
  ClaimRefusal refusal = ClaimRefusal::HeldByAnotherRun;
  std::optional<ClassReport> earlier{};
  std::string heldBy{};  // who holds the class, when another run does
};

// One per class: a class run again after a conflict claims the same unit
// again, which keeps what holds the class between its tries.
class ClassUnit {
 public:
  virtual ~ClassUnit() = default;
  // Takes the class and month for this run and opens its unit of work.
  // Throws DbError.
  virtual std::optional<ClaimRefused> Claim() = 0;
  // What the class wrote stands (committed, or kept for the dry run's
  // later classes), with the report it is kept with. Throws DbError.
  virtual void Keep(const ClassReport& report) = 0;
  // Undoes what the class wrote, where that can be undone.
  virtual void Abandon() noexcept = 0;
};

// What a class's claim needs to know about the class and its run.
struct ClassClaimant {
  const FeeRunRequest& request;
  const ClassPosition& at;
  std::string holder;  // who runs it, as a refused clerk reads it
};

// Where the class runs; everything here outlives the unit.
struct ClassUnitPlace {
  DataAccess& data;
  ClassLoopObserver& observer;
  const ClassLoopSettings& settings;
  const ClassRunner& runClass;
  // The dry run's transaction over all its classes; null for a real run.
  DryRunChain* chain = nullptr;
};

// The form the class's run takes: the dry run's savepoint, or the class's
// own transaction.
std::unique_ptr<ClassUnit> ClassUnitFor(const ClassUnitPlace& place, const ClassClaimant& claimant);

// Claims the class, counts its month, runs it, counts again, writes its
// record (when given) and keeps it; on any other way out the unit is
// abandoned. A class done is on record in its own unit of work; one that
// is not done is for the caller to record once the unit is gone, after the
// last of its tries. A failure raised by the runner passes through after
// the unit is abandoned.
ClassReport RunClassThrough(ClassUnit& unit, DataAccess& data, const FeeRunRequest& request,
                            const ClassRunner& runClass, const ClassRecord* record = nullptr);

// The reason a class gives when another run holds it.
std::string HeldByAnotherRunReason(const FeeRunRequest& request, const std::string& holder);

}  // namespace tq
