#include "feerun/class_loop.h"

#include <exception>
#include <optional>

#include "common/host.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/sql_error_box.h"
#include "data/run_lock.h"
#include "feerun/class_unit.h"
#include "feerun/dry_run_chain.h"

namespace tq {
namespace {

constexpr std::string_view kRunAgain = "與其他轉檔衝突，重新處理";
constexpr std::string_view kClaimStep = "確認班級未在轉檔中";

ClassReport FailedReport(const std::string& classNo, std::string_view step, std::string reason,
                         std::optional<DbError> error = std::nullopt) {
  ClassReport report;
  report.outcome.classNo = classNo;
  report.outcome.failedStep = std::string(step);
  report.outcome.reason = std::move(reason);
  report.outcome.error = std::move(error);
  return report;
}

// A deadlock, a lock wait or a cluster's conflict: the class was rolled
// back and may be run again. Only a direct connection's transaction can be.
bool MetAConflict(const DataAccess& data, const ClassRunOutcome& outcome) {
  return data.Context().DirectConnection && outcome.error && outcome.error->Kind() == DbFailureKind::Conflict;
}

// The database or the tier can no longer be reached: every class after
// this one would fail the same way.
bool ConnectionLost(const ClassRunOutcome& outcome) {
  return outcome.error && outcome.error->Kind() == DbFailureKind::ConnectionLost;
}

// The run-lock table is made before the first class that needs it, outside
// any unit of work: a school's database lacks it.
class RunLockTableBeforeFirstClass {
 public:
  explicit RunLockTableBeforeFirstClass(DataAccess& data) : data_(data) {}
  void Ensure() {
    Connection* connection = data_.DirectConnectionOrNull();
    if (made_ || connection == nullptr) return;
    EnsureRunLockTable(*connection);
    made_ = true;
  }

 private:
  DataAccess& data_;
  bool made_ = false;
};

ClassReport RunGuarded(const ClassUnitPlace& place, RunLockTableBeforeFirstClass& runLockTable,
                       const FeeRunRequest& request, const ClassPosition& at) {
  DataAccess& data = place.data;
  // Whatever a class raises becomes its outcome; the other classes still run.
  try {
    // A month the run refuses writes nothing: there is nothing to claim or count.
    if (CheckTypedMonth(request.FeeYmText).verdict != TypedMonthVerdict::Accepted) {
      ClassReport report;
      report.outcome = place.runClass(data, request);
      report.outcome.classNo = request.ClassNo;
      return report;
    }
    if (place.settings.dryRun && !DryRunPossible(data.Context().AccessMode)) {
      return FailedReport(request.ClassNo, kClaimStep, std::string(kDryRunNeedsDirectConnection));
    }
    try {
      runLockTable.Ensure();
    } catch (const DbError& error) {
      return FailedReport(request.ClassNo, kClaimStep,
                          dynamic_cast<const RunLockTableMissing*>(&error) ? error.Description()
                                                                           : DbErrorReason(error),
                          error);
    }
    const ClassClaimant claimant{.request = request, .at = at, .holder = RunHolderText(data.Context())};
    const std::unique_ptr<ClassUnit> unit = ClassUnitFor(place, claimant);
    for (int attempt = 1;; ++attempt) {
      ClassReport report = RunClassThrough(*unit, data, request, place.runClass);
      if (report.outcome.done || !MetAConflict(data, report.outcome) || attempt >= place.settings.maxAttempts) {
        return report;
      }
      place.observer.ClassWaiting(at, kRunAgain);
    }
  } catch (const DbError& error) {
    return FailedReport(request.ClassNo, "", DbErrorReason(error), error);
  } catch (const std::exception& error) {
    return FailedReport(request.ClassNo, "", error.what());
  } catch (...) {
    return FailedReport(request.ClassNo, "", "無法辨識的錯誤");
  }
}

}  // namespace

RunReport RunClasses(DataAccess& data, const FeeRunRequest& shared, const std::vector<std::string>& classNos,
                     ClassLoopObserver& observer, const ClassLoopSettings& settings) {
  const ClassRunner runClass =
      settings.runClass ? settings.runClass
                        : ClassRunner([](DataAccess& d, const FeeRunRequest& r) { return RunClassFeeTransfer(d, r); });
  RunReport report;
  report.feeYmText = shared.FeeYmText;
  report.dryRun = settings.dryRun;
  report.heading = HeadingOfRun(data, shared);
  // Rolled back when the loop ends: the dry run leaves the database as it
  // found it.
  std::optional<DryRunChain> chain;
  if (settings.dryRun && data.DirectConnectionOrNull() != nullptr) chain.emplace(*data.DirectConnectionOrNull());
  const ClassUnitPlace place{.data = data,
                             .observer = observer,
                             .settings = settings,
                             .runClass = runClass,
                             .chain = chain ? &*chain : nullptr};
  RunLockTableBeforeFirstClass runLockTable(data);

  std::optional<std::string> lostConnection;
  for (size_t i = 0; i < classNos.size(); ++i) {
    const ClassPosition at{.number = static_cast<int>(i) + 1,
                           .count = static_cast<int>(classNos.size()),
                           .classNo = classNos[i]};
    observer.ClassStarting(at);
    FeeRunRequest request = shared;
    request.ClassNo = classNos[i];

    const auto started = std::chrono::steady_clock::now();
    ClassReport classReport;
    if (lostConnection) {
      // Every statement would fail as the last one did; nothing is tried.
      classReport = FailedReport(request.ClassNo, "", "資料庫連線中斷，本班級未處理：" + *lostConnection);
    } else {
      classReport = RunGuarded(place, runLockTable, request, at);
      const ClassRunOutcome& outcome = classReport.outcome;
      if (!outcome.done && outcome.error) ShowSqlErrorBox(data.HostInterface(), *outcome.error);
      if (ConnectionLost(outcome)) lostConnection = outcome.error->Description();
    }
    classReport.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    observer.ClassEnded(at, classReport.outcome);
    report.classes.push_back(std::move(classReport));
  }
  return report;
}

std::string FailedClassesText(const RunReport& report) {
  std::string text = "下列班級轉檔未完成，請查明原因後重新轉檔：";
  for (const ClassReport& classReport : report.classes) {
    const ClassRunOutcome& outcome = classReport.outcome;
    if (outcome.done) continue;
    text += "\n班級 " + outcome.classNo + "：";
    if (!outcome.failedStep.empty()) text += outcome.failedStep + "，";
    text += outcome.reason;
  }
  return text;
}

}  // namespace tq
