#include "feerun/class_unit.h"

#include <chrono>

#include "common/host.h"
#include "data/data_access.h"
#include "data/class_admission.h"
#include "data/db_error.h"
#include "data/run_lock.h"
#include "feerun/fee_months.h"

namespace tq {
namespace {

// The step a class fails in when its record cannot be written.
constexpr std::string_view kRecordStep = "寫入轉檔紀錄";
constexpr std::string_view kWriterWaitRanOut = "資料庫檔案正由其他程式寫入，等候逾時；本班級未處理，請稍後再轉檔";
constexpr std::string_view kBranchWaitRanOut =
    "同分校的其他班級轉檔久未完成，等候逾時；本班級未處理，請稍後再轉檔";
constexpr std::string_view kSlotWaitRanOut =
    "資料庫伺服器同時處理的班級已滿，等候逾時；本班級未處理，請稍後再轉檔";
// Each look at the branch claim waits this long, the screen kept alive
// between looks.
constexpr int kBranchWaitSeconds = 1;

ClassMonthKey KeyOf(const FeeRunRequest& request) {
  return {.branch = request.Branch, .classNo = request.ClassNo, .feeYm = DeriveFeeMonths(request.FeeYmText).feeYm};
}

// The figures of the class's month; a failure to count fails the class, so
// that no class is reported done without its figures.
std::optional<ClassRunOutcome> Count(DataAccess& data, const FeeRunRequest& request,
                                     std::optional<MonthFigures>& figures) {
  try {
    figures = GatherMonthFigures(data, KeyOf(request));
    return std::nullopt;
  } catch (const DbError& error) {
    return ClassRunOutcome::Failed(request.ClassNo, ClassFailure::Raised(kCountStep, error));
  }
}

ClaimRefused HeldBy(const FeeRunRequest& request, const std::string& holder) {
  return {.reason = HeldByAnotherRunReason(request, holder),
          .refusal = ClaimRefusal::HeldByAnotherRun,
          .earlier = {},
          .heldBy = holder};
}

// The named lock a run of the class holds from its first try to its end: a
// class run again after a conflict keeps it. Another run holding it refuses
// the class at once, naming its holder.
std::optional<ClaimRefused> TakeNamedLock(Connection& connection, const ClassClaimant& claimant,
                                          std::optional<NamedClassLock>& named) {
  const ClassMonthKey key = KeyOf(claimant.request);
  if (named && named->Held()) return std::nullopt;
  ReadWhatTheClusterCommitted(connection);
  named.emplace(connection, key);
  if (!named->Held()) return HeldBy(claimant.request, RunLockHolder(connection, key));
  return std::nullopt;
}

// How a direct class's transaction reads, and the rows its claims lock,
// settled at its first try. Read as committed, the class locks the rows it
// changes and no gaps, and its own row need not be there before it; read
// repeatably, its row is made first too.
struct ClassReads {
  bool committed = false;
};

ClassReads SettleReads(Connection& connection, const ClassClaimant& claimant) {
  const ClassMonthKey key = KeyOf(claimant.request);
  const ClassReads reads{.committed = CommittedReadsLogged(connection)};
  if (reads.committed) {
    MakeRunLockRows(connection, {BranchClaimKey(key.branch)});
  } else {
    MakeRunLockRows(connection, {key, BranchClaimKey(key.branch)});
  }
  return reads;
}

// Waits while `free` answers false, telling the driver once and keeping
// the screen alive between tries, until the run's wait for other clerks'
// classes has run out.
template <typename Free>
bool WaitUntilFree(const ClassUnitPlace& place, const ClassPosition& at, Free free) {
  const auto deadline = std::chrono::steady_clock::now() + place.settings.writerWait;
  bool told = false;
  while (!free()) {
    // Told at the first try that met another writer, even one that ran
    // past the wait by itself.
    if (!told) place.observer.ClassWaiting(at, kWaitingForAnotherRun);
    told = true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    place.data.HostInterface().PumpMessages();
  }
  return true;
}

// On SQLite another run may be writing the file.
bool BeginWhenFree(const ClassUnitPlace& place, Connection& connection, const ClassPosition& at) {
  return WaitUntilFree(place, at, [&] { return connection.TryBegin(); });
}

// On MariaDB the classes of one branch take their turns on the branch's
// prepayments and summary rows through the branch claim, which another
// class of the branch holds until its class ends.
bool ClaimBranchWhenFree(const ClassUnitPlace& place, Connection& connection, const ClassClaimant& claimant) {
  return WaitUntilFree(place, claimant.at, [&] {
    return TryClaimBranch(connection, claimant.request.Branch, kBranchWaitSeconds);
  });
}

ClaimRefused Busy(std::string_view reason) {
  return {.reason = std::string(reason), .refusal = ClaimRefusal::WriterBusy, .earlier = {}, .heldBy = {}};
}

std::optional<ClaimRefused> ClaimRow(Connection& connection, const ClassClaimant& claimant) {
  if (const std::optional<std::string> holder = ClaimRunLockRowUnlessLeased(
          connection, {.key = KeyOf(claimant.request), .holder = claimant.holder})) {
    return HeldBy(claimant.request, *holder);
  }
  return std::nullopt;
}

// A real run in the direct mode: the class's own transaction, committed when
// the class is done, with the named lock held around it.
class DirectClassUnit : public ClassUnit {
 public:
  DirectClassUnit(const ClassUnitPlace& place, Connection& connection, const ClassClaimant& claimant)
      : place_(place), connection_(connection), claimant_(claimant) {}
  ~DirectClassUnit() override { Abandon(); }

  std::optional<ClaimRefused> Claim() override {
    if (auto refused = TakeNamedLock(connection_, claimant_, named_)) return refused;
    if (!reads_) reads_ = SettleReads(connection_, claimant_);
    // For the transaction begun next alone.
    if (reads_->committed) connection_.Execute(CommittedReadNext());
    if (!BeginWhenFree(place_, connection_, claimant_.at)) return Busy(kWriterWaitRanOut);
    unit_.emplace(connection_, AlreadyBegun{});
    // The class's row first, naming this run as its holder for a clerk
    // refused meanwhile; then the branch; then a place on the server.
    if (auto refused = ClaimRow(connection_, claimant_)) return refused;
    if (!ClaimBranchWhenFree(place_, connection_, claimant_)) return Busy(kBranchWaitRanOut);
    slot_.emplace(
        connection_, place_.settings.classesAtOnce.value_or(kDefaultClassesAtOnce),
        std::chrono::steady_clock::now() + place_.settings.writerWait,
        [&] { place_.observer.ClassWaiting(claimant_.at, kWaitingForAnotherRun); },
        [&] { place_.data.HostInterface().PumpMessages(); });
    if (!slot_->Held()) return Busy(kSlotWaitRanOut);
    if (ClassRunRecord* record = place_.settings.record) {
      if (std::optional<ClassReport> earlier = record->Earlier(connection_)) {
        return ClaimRefused{.reason = {}, .refusal = ClaimRefusal::None, .earlier = std::move(earlier), .heldBy = {}};
      }
    }
    return std::nullopt;
  }
  void Keep(const ClassReport& report) override {
    if (ClassRunRecord* record = place_.settings.record) record->Keep(connection_, report);
    unit_->Commit();
    slot_.reset();
  }
  void Abandon() noexcept override {
    unit_.reset();
    slot_.reset();
  }

 private:
  const ClassUnitPlace& place_;
  Connection& connection_;
  const ClassClaimant& claimant_;
  std::optional<NamedClassLock> named_;
  std::optional<Transaction> unit_;
  std::optional<AdmissionSlot> slot_;
  std::optional<ClassReads> reads_;
};

// A dry run's class: a savepoint in the run's one transaction, which opens
// with the first class and is rolled back when the run ends.
class DryRunClassUnit : public ClassUnit {
 public:
  DryRunClassUnit(const ClassUnitPlace& place, Connection& connection, const ClassClaimant& claimant)
      : place_(place), chain_(*place.chain), connection_(connection), claimant_(claimant) {}
  ~DryRunClassUnit() override { Abandon(); }

  std::optional<ClaimRefused> Claim() override {
    // A dry run leaves the database as it found it: it makes no run-lock
    // rows outside its transaction.
    if (auto refused = TakeNamedLock(connection_, claimant_, named_)) return refused;
    if (!chain_.IsOpen()) {
      const bool lost = chain_.LostKeptClasses();
      chain_.BeforeOpen();
      if (!BeginWhenFree(place_, connection_, claimant_.at)) return Busy(kWriterWaitRanOut);
      chain_.Opened();
      // The run's classes are all of one branch: its claim holds for the
      // whole transaction. A branch without its row has had no real run to
      // take turns with; a claim of the missing row would lock the gap
      // where a real run makes it.
      if (BranchClaimRowThere(connection_, claimant_.request.Branch) &&
          !ClaimBranchWhenFree(place_, connection_, claimant_)) {
        return Busy(kBranchWaitRanOut);
      }
      if (lost) RunKeptClassesAgain();
    }
    savepoint_.emplace(chain_);
    return ClaimRow(connection_, claimant_);
  }
  void Keep(const ClassReport&) override { savepoint_->Keep(claimant_.request); }
  void Abandon() noexcept override { savepoint_.reset(); }

 private:
  // The database rolled back the whole transaction: the classes kept before
  // it are run again, uncounted, so that this class and the ones after it
  // find what they wrote. Throws DbError when one of them fails now.
  void RunKeptClassesAgain() {
    try {
      for (const FeeRunRequest& request : std::vector<FeeRunRequest>(chain_.KeptClasses())) RunAgain(request);
    } catch (...) {
      // Half of them again is no ground for the class's figures: the next
      // class starts over.
      chain_.End();
      throw;
    }
  }

  void RunAgain(const FeeRunRequest& request) {
    ChainedClass again(chain_);
    const ClassClaimant earlier{.request = request, .at = claimant_.at, .holder = claimant_.holder};
    if (std::optional<ClaimRefused> refused = ClaimRow(connection_, earlier)) {
      throw DbError(-1, "試算重做先前班級 " + request.ClassNo + " 時未能取得：" + refused->reason, std::string());
    }
    const ClassRunOutcome outcome = place_.runClass(place_.data, request);
    if (!outcome.done) {
      if (outcome.error) throw *outcome.error;
      throw DbError(-1, "試算重做先前班級 " + request.ClassNo + " 失敗：" + outcome.reason, std::string());
    }
    again.Keep(request);
  }

  const ClassUnitPlace& place_;
  DryRunChain& chain_;
  Connection& connection_;
  const ClassClaimant& claimant_;
  std::optional<NamedClassLock> named_;
  std::optional<ChainedClass> savepoint_;
};

}  // namespace

// A missing run-lock table that could not be made says so itself: the rule
// of one run at a time cannot hold without it, so no class runs.
std::string ClaimFailureReason(const DbError& error) {
  if (dynamic_cast<const ProgramTableMissing*>(&error) != nullptr) return error.Description();
  return DbErrorReason(error);
}

std::string HeldByAnotherRunReason(const FeeRunRequest& request, const std::string& holder) {
  std::string reason = "班級 " + request.ClassNo + " 的 " + request.FeeYmText + " 正由";
  reason += holder.empty() ? "另一個轉檔" : " " + holder + " ";
  reason += "處理中，本班級未處理，請待其完成後再轉檔";
  return reason;
}

std::unique_ptr<ClassUnit> ClassUnitFor(const ClassUnitPlace& place, const ClassClaimant& claimant) {
  Connection* connection = place.data.DirectConnectionOrNull();
  if (connection == nullptr) throw DbError(-1, "資料庫尚未連線", std::string());
  if (place.chain != nullptr) return std::make_unique<DryRunClassUnit>(place, *connection, claimant);
  return std::make_unique<DirectClassUnit>(place, *connection, claimant);
}

ClassReport RunClassThrough(ClassUnit& unit, DataAccess& data, const FeeRunRequest& request,
                            const ClassRunner& runClass, const ClassRecord* record) {
  ClassReport report;
  try {
    if (std::optional<ClaimRefused> refused = unit.Claim()) {
      unit.Abandon();
      if (refused->earlier) return std::move(*refused->earlier);
      report.outcome = ClassRunOutcome::Failed(request.ClassNo, {.step = kClaimStep, .reason = refused->reason});
      report.outcome.refusal = refused->refusal;
      report.outcome.heldBy = refused->heldBy;
      return report;
    }
  } catch (const DbError& error) {
    unit.Abandon();
    report.outcome = ClassRunOutcome::Failed(request.ClassNo,
                                             {.step = kClaimStep, .reason = ClaimFailureReason(error), .error = error});
    return report;
  }

  if (std::optional<ClassRunOutcome> failed = Count(data, request, report.before)) {
    unit.Abandon();
    report.outcome = std::move(*failed);
    return report;
  }
  report.outcome = runClass(data, request);
  report.outcome.classNo = request.ClassNo;
  if (!report.outcome.done) {
    unit.Abandon();
    return report;
  }
  if (std::optional<ClassRunOutcome> failed = Count(data, request, report.after)) {
    unit.Abandon();
    report.outcome = std::move(*failed);
    report.after.reset();
    return report;
  }
  if (record != nullptr) {
    try {
      record->recorder.RecordDone(request, report, record->started);
    } catch (const DbError& error) {
      unit.Abandon();
      report.outcome = ClassRunOutcome::Failed(request.ClassNo, ClassFailure::Raised(kRecordStep, error));
      report.after.reset();
      return report;
    }
  }
  try {
    unit.Keep(report);
  } catch (const DbError& error) {
    unit.Abandon();
    report.outcome = ClassRunOutcome::Failed(request.ClassNo, ClassFailure::Raised(kCommitStep, error));
    report.after.reset();
  }
  return report;
}

}  // namespace tq
