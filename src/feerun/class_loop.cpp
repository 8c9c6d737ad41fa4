#include "feerun/class_loop.h"

#include <exception>
#include <optional>

#include "common/host.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/sql_error_box.h"
#include "feerun/class_run_lock.h"
#include "feerun/dry_run_chain.h"
#include "feerun/fee_months.h"

namespace tq {
namespace {

// The step a class fails in when the run lock or its transaction fails,
// before or after the run's own steps.
constexpr std::string_view kClaimStep = "確認班級未在轉檔中";
constexpr std::string_view kCommitStep = "確認寫入";
constexpr std::string_view kCountStep = "統計本班級資料";
constexpr std::string_view kWaitingForWriter = "等待其他轉檔完成後處理";
constexpr std::string_view kRunAgain = "與其他轉檔衝突，重新處理";

ClassRunOutcome Failed(const std::string& classNo, std::string_view step, std::string reason,
                       std::optional<DbError> error = std::nullopt) {
  ClassRunOutcome outcome;
  outcome.classNo = classNo;
  outcome.failedStep = std::string(step);
  outcome.reason = std::move(reason);
  outcome.error = std::move(error);
  return outcome;
}

// A missing run-lock table is told as such: the rule of one run at a time
// cannot hold without it, so no class runs.
std::string ClaimFailureReason(const DbError& error) {
  if (error.Description().find("TQ_RUN_LOCK") != std::string::npos) {
    return "資料庫缺少轉檔鎖定資料表 TQ_RUN_LOCK，無法確保同一班級同時只有一個轉檔，請通知系統管理者建立；" +
           DbErrorReason(error);
  }
  return DbErrorReason(error);
}

std::string RefusedReason(const FeeRunRequest& request, const std::string& holder) {
  std::string reason = "班級 " + request.ClassNo + " 的 " + request.FeeYmText + " 正由";
  reason += holder.empty() ? "另一個轉檔" : " " + holder + " ";
  reason += "處理中，本班級未處理，請待其完成後再轉檔";
  return reason;
}

ReportedMonth MonthOf(const FeeRunRequest& request) {
  const FeeMonths months = DeriveFeeMonths(request.FeeYmText);
  return {.branch = request.Branch, .classNo = request.ClassNo, .feeYm = months.feeYm, .prevFeeYm = months.prevFeeYm};
}

ClassReport FailedReport(const std::string& classNo, std::string_view step, std::string reason,
                         std::optional<DbError> error = std::nullopt) {
  ClassReport report;
  report.outcome = Failed(classNo, step, std::move(reason), std::move(error));
  return report;
}

// The figures of the class's month; a failure to count fails the class, so
// that no class is reported done without its figures.
std::optional<ClassRunOutcome> Count(DataAccess& data, const FeeRunRequest& request,
                                     std::optional<MonthFigures>& figures) {
  try {
    figures = GatherMonthFigures(data, MonthOf(request));
    return std::nullopt;
  } catch (const DbError& error) {
    return Failed(request.ClassNo, kCountStep, DbErrorReason(error), error);
  }
}

class ClassAttempts {
 public:
  // `chain`: the dry run's transaction; null for a real run.
  ClassAttempts(DataAccess& data, Connection& connection, ClassLoopObserver& observer,
                const ClassLoopSettings& settings, const ClassRunner& runClass, DryRunChain* chain)
      : data_(data),
        connection_(connection),
        observer_(observer),
        settings_(settings),
        runClass_(runClass),
        chain_(chain) {}

  ClassReport Run(const FeeRunRequest& request, const ClassPosition& at) {
    const ReportedMonth month = MonthOf(request);
    const RunLockKey key{.branch = month.branch, .classNo = month.classNo, .feeYm = month.feeYm};
    const std::string holder = RunHolderText(data_.Context());
    std::optional<NamedClassLock> named;
    try {
      ReadWhatTheClusterCommitted(connection_);
      named.emplace(connection_, key);
      if (!named->Held()) {
        const std::optional<RunLockRow> row = ReadRunLockRow(connection_, key);
        return FailedReport(request.ClassNo, kClaimStep, RefusedReason(request, row ? row->holder : std::string()));
      }
      if (connection_.Dialect() == SqlDialect::MariaDB) {
        const std::optional<RunLockRow> row = ReadRunLockRow(connection_, key);
        if (row && row->liveLease) {
          return FailedReport(request.ClassNo, kClaimStep, RefusedReason(request, row->holder));
        }
        // A dry run leaves the database as it found it, this row included.
        if (!settings_.dryRun) NoteHolder(key, holder);
      }
    } catch (const DbError& error) {
      return FailedReport(request.ClassNo, kClaimStep, ClaimFailureReason(error), error);
    }

    for (int attempt = 1;; ++attempt) {
      ClassReport report = Attempt(request, at, key, holder);
      const ClassRunOutcome& outcome = report.outcome;
      const bool conflict = outcome.error && outcome.error->Kind() == DbFailureKind::Conflict;
      if (outcome.done || !conflict || attempt >= settings_.maxAttempts) return report;
      observer_.ClassWaiting(at, kRunAgain);
    }
  }

 private:
  // One try at the class inside its own transaction, which rolls back on
  // every way out but the commit; in a dry run inside its savepoint of the
  // run's transaction, kept for the classes after it when the class is done.
  ClassReport Attempt(const FeeRunRequest& request, const ClassPosition& at, const RunLockKey& key,
                      const std::string& holder) {
    ClassReport report;
    std::optional<Transaction> unit;
    std::optional<ChainedClass> chained;
    try {
      if (chain_ == nullptr || !chain_->Open()) {
        if (chain_ != nullptr) chain_->BeforeOpen();
        if (!BeginWhenFree(at)) {
          return FailedReport(request.ClassNo, kClaimStep,
                              "資料庫檔案正由其他程式寫入，等候逾時；本班級未處理，請稍後再轉檔");
        }
        if (chain_ != nullptr) {
          chain_->Opened();
        } else {
          unit.emplace(&connection_, AlreadyBegun{});
        }
      }
      if (chain_ != nullptr) chained.emplace(*chain_);
      const std::optional<RunLockRow> row = ReadRunLockRow(connection_, key);
      if (row && row->liveLease) return FailedReport(request.ClassNo, kClaimStep, RefusedReason(request, row->holder));
      ClaimRunLockRow(connection_, key, holder);
    } catch (const DbError& error) {
      return FailedReport(request.ClassNo, kClaimStep, ClaimFailureReason(error), error);
    }

    if (std::optional<ClassRunOutcome> failed = Count(data_, request, report.before)) {
      report.outcome = std::move(*failed);
      return report;
    }
    report.outcome = runClass_(data_, request);
    report.outcome.classNo = request.ClassNo;
    if (!report.outcome.done) return report;
    if (std::optional<ClassRunOutcome> failed = Count(data_, request, report.after)) {
      report.outcome = std::move(*failed);
      report.after.reset();
      return report;
    }
    try {
      if (chained) {
        chained->Keep();
      } else if (!settings_.dryRun) {
        unit->Commit();
      }
    } catch (const DbError& error) {
      report.outcome = Failed(request.ClassNo, kCommitStep, DbErrorReason(error), error);
      report.after.reset();
    }
    return report;
  }

  // The note only tells a refused clerk who holds the class. On a cluster
  // it may lose to another node's run of the class, whose claim in the
  // class's transaction settles which run stands.
  void NoteHolder(const RunLockKey& key, const std::string& holder) {
    try {
      NoteRunHolder(connection_, key, holder);
    } catch (const DbError& error) {
      if (error.Kind() != DbFailureKind::Conflict) throw;
    }
  }

  // On SQLite another run may be writing the file: wait for it, telling
  // the driver once, and keep the screen alive between tries.
  bool BeginWhenFree(const ClassPosition& at) {
    const auto deadline = std::chrono::steady_clock::now() + settings_.writerWait;
    bool told = false;
    while (!connection_.TryBegin()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (!told) observer_.ClassWaiting(at, kWaitingForWriter);
      told = true;
      data_.HostInterface().PumpMessages();
    }
    return true;
  }

  DataAccess& data_;
  Connection& connection_;
  ClassLoopObserver& observer_;
  const ClassLoopSettings& settings_;
  const ClassRunner& runClass_;
  DryRunChain* chain_;
};

// Frees the remote lease of a class on every way out.
class LeaseReleaseAtEnd {
 public:
  explicit LeaseReleaseAtEnd(DataAccess& data) : data_(data) {}
  ~LeaseReleaseAtEnd() { data_.ReleaseRunLease(); }
  LeaseReleaseAtEnd(const LeaseReleaseAtEnd&) = delete;
  LeaseReleaseAtEnd& operator=(const LeaseReleaseAtEnd&) = delete;

 private:
  DataAccess& data_;
};

// The remote mode runs a class statement by statement, as the tier carries
// each one out on its own; the tier's lease on the class and month keeps
// other runs out meanwhile.
ClassReport RunStatementByStatement(DataAccess& data, const FeeRunRequest& request, const ClassRunner& runClass) {
  const ReportedMonth month = MonthOf(request);
  const RunLockKey key{.branch = month.branch, .classNo = month.classNo, .feeYm = month.feeYm};
  RunLease lease;
  try {
    lease = data.AcquireRunLease(key, RunHolderText(data.Context()));
  } catch (const DbError& error) {
    return FailedReport(request.ClassNo, kClaimStep, ClaimFailureReason(error), error);
  }
  LeaseReleaseAtEnd release(data);
  if (!lease.granted) return FailedReport(request.ClassNo, kClaimStep, RefusedReason(request, lease.holder));

  ClassReport report;
  if (std::optional<ClassRunOutcome> failed = Count(data, request, report.before)) {
    report.outcome = std::move(*failed);
    return report;
  }
  report.outcome = runClass(data, request);
  report.outcome.classNo = request.ClassNo;
  if (!report.outcome.done) return report;
  if (std::optional<ClassRunOutcome> failed = Count(data, request, report.after)) report.outcome = std::move(*failed);
  return report;
}

bool ConnectionLost(const DataAccess& data, const ClassRunOutcome& outcome) {
  return data.Context().DirectConnection && outcome.error &&
         outcome.error->Kind() == DbFailureKind::ConnectionLost;
}

ClassReport RunGuarded(DataAccess& data, const FeeRunRequest& request, const ClassPosition& at,
                       ClassLoopObserver& observer, const ClassLoopSettings& settings, const ClassRunner& runClass,
                       DryRunChain* chain) {
  // Whatever a class raises becomes its outcome; the other classes still run.
  try {
    // A month the run refuses writes nothing: there is nothing to claim or count.
    if (CheckTypedMonth(request.FeeYmText).verdict != TypedMonthVerdict::Accepted) {
      ClassReport report;
      report.outcome = runClass(data, request);
      report.outcome.classNo = request.ClassNo;
      return report;
    }
    Connection* connection = data.DirectConnectionOrNull();
    if (connection == nullptr) {
      if (settings.dryRun) {
        return FailedReport(request.ClassNo, kClaimStep, "遠端連線時無法試算：逐筆送出的指令無法復原");
      }
      return RunStatementByStatement(data, request, runClass);
    }
    return ClassAttempts(data, *connection, observer, settings, runClass, chain).Run(request, at);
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
  // Rolled back when the loop ends: the dry run leaves the database as it
  // found it.
  std::optional<DryRunChain> chain;
  if (settings.dryRun && data.DirectConnectionOrNull() != nullptr) chain.emplace(*data.DirectConnectionOrNull());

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
      classReport = RunGuarded(data, request, at, observer, settings, runClass, chain ? &*chain : nullptr);
      const ClassRunOutcome& outcome = classReport.outcome;
      if (!outcome.done && outcome.error) ShowSqlErrorBox(data.HostInterface(), *outcome.error);
      if (ConnectionLost(data, outcome)) lostConnection = outcome.error->Description();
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
