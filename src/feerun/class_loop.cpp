#include "feerun/class_loop.h"

#include <exception>
#include <optional>

#include "common/host.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/db_failure.h"
#include "data/sql_error_box.h"
#include "feerun/class_run_lock.h"
#include "feerun/fee_months.h"

namespace tq {
namespace {

// The step a class fails in when the run lock or its transaction fails,
// before or after the run's own steps.
constexpr std::string_view kClaimStep = "確認班級未在轉檔中";
constexpr std::string_view kCommitStep = "確認寫入";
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

class ClassAttempts {
 public:
  ClassAttempts(DataAccess& data, Connection& connection, ClassLoopObserver& observer,
                const ClassLoopSettings& settings, const ClassRunner& runClass)
      : data_(data), connection_(connection), observer_(observer), settings_(settings), runClass_(runClass) {}

  ClassRunOutcome Run(const FeeRunRequest& request, const ClassPosition& at) {
    const RunLockKey key{.branch = request.Branch,
                         .classNo = request.ClassNo,
                         .feeYm = DeriveFeeMonths(request.FeeYmText).feeYm};
    const std::string holder = RunHolderText(data_.Context());
    std::optional<NamedClassLock> named;
    try {
      named.emplace(connection_, key);
      if (!named->Held()) {
        const std::optional<RunLockRow> row = ReadRunLockRow(connection_, key);
        return Failed(request.ClassNo, kClaimStep, RefusedReason(request, row ? row->holder : std::string()));
      }
      if (connection_.Dialect() == SqlDialect::MariaDB) {
        const std::optional<RunLockRow> row = ReadRunLockRow(connection_, key);
        if (row && row->liveLease) return Failed(request.ClassNo, kClaimStep, RefusedReason(request, row->holder));
        NoteRunHolder(connection_, key, holder);
      }
    } catch (const DbError& error) {
      return Failed(request.ClassNo, kClaimStep, ClaimFailureReason(error), error);
    }

    for (int attempt = 1;; ++attempt) {
      ClassRunOutcome outcome = Attempt(request, at, key, holder);
      const bool conflict =
          outcome.error && ClassifyDbFailure(connection_.Dialect(), *outcome.error) == DbFailureKind::Conflict;
      if (outcome.done || !conflict || attempt >= settings_.maxAttempts) return outcome;
      observer_.ClassWaiting(at, kRunAgain);
    }
  }

 private:
  // One try at the class inside its own transaction, which rolls back on
  // every way out but the commit.
  ClassRunOutcome Attempt(const FeeRunRequest& request, const ClassPosition& at, const RunLockKey& key,
                          const std::string& holder) {
    std::optional<Transaction> unit;
    try {
      if (!BeginWhenFree(at)) {
        return Failed(request.ClassNo, kClaimStep,
                      "資料庫檔案正由其他程式寫入，等候逾時；本班級未處理，請稍後再轉檔");
      }
      unit.emplace(&connection_, AlreadyBegun{});
      const std::optional<RunLockRow> row = ReadRunLockRow(connection_, key);
      if (row && row->liveLease) return Failed(request.ClassNo, kClaimStep, RefusedReason(request, row->holder));
      ClaimRunLockRow(connection_, key, holder);
    } catch (const DbError& error) {
      return Failed(request.ClassNo, kClaimStep, ClaimFailureReason(error), error);
    }

    ClassRunOutcome outcome = runClass_(data_, request);
    outcome.classNo = request.ClassNo;
    if (!outcome.done) return outcome;
    try {
      unit->Commit();
    } catch (const DbError& error) {
      return Failed(request.ClassNo, kCommitStep, DbErrorReason(error), error);
    }
    return outcome;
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
};

bool ConnectionLost(const DataAccess& data, const ClassRunOutcome& outcome) {
  const Connection* connection = data.Context().DirectConnection.get();
  return connection && outcome.error &&
         ClassifyDbFailure(connection->Dialect(), *outcome.error) == DbFailureKind::ConnectionLost;
}

ClassRunOutcome RunGuarded(DataAccess& data, const FeeRunRequest& request, const ClassPosition& at,
                           ClassLoopObserver& observer, const ClassLoopSettings& settings,
                           const ClassRunner& runClass) {
  // Whatever a class raises becomes its outcome; the other classes still run.
  try {
    Connection* connection = data.DirectConnectionOrNull();
    // A month the run refuses writes nothing: there is nothing to claim.
    if (connection == nullptr || CheckTypedMonth(request.FeeYmText).verdict != TypedMonthVerdict::Accepted) {
      ClassRunOutcome outcome = runClass(data, request);
      outcome.classNo = request.ClassNo;
      return outcome;
    }
    return ClassAttempts(data, *connection, observer, settings, runClass).Run(request, at);
  } catch (const DbError& error) {
    return Failed(request.ClassNo, "", DbErrorReason(error), error);
  } catch (const std::exception& error) {
    return Failed(request.ClassNo, "", error.what());
  } catch (...) {
    return Failed(request.ClassNo, "", "無法辨識的錯誤");
  }
}

}  // namespace

std::vector<ClassRunOutcome> RunClasses(DataAccess& data, const FeeRunRequest& shared,
                                        const std::vector<std::string>& classNos, ClassLoopObserver& observer,
                                        const ClassLoopSettings& settings) {
  const ClassRunner runClass =
      settings.runClass ? settings.runClass
                        : ClassRunner([](DataAccess& d, const FeeRunRequest& r) { return RunClassFeeTransfer(d, r); });
  std::vector<ClassRunOutcome> outcomes;
  std::optional<std::string> lostConnection;
  for (size_t i = 0; i < classNos.size(); ++i) {
    const ClassPosition at{.number = static_cast<int>(i) + 1,
                           .count = static_cast<int>(classNos.size()),
                           .classNo = classNos[i]};
    observer.ClassStarting(at);
    FeeRunRequest request = shared;
    request.ClassNo = classNos[i];

    ClassRunOutcome outcome;
    if (lostConnection) {
      // Every statement would fail as the last one did; nothing is tried.
      outcome = Failed(request.ClassNo, "", "資料庫連線中斷，本班級未處理：" + *lostConnection);
    } else {
      outcome = RunGuarded(data, request, at, observer, settings, runClass);
      if (!outcome.done && outcome.error) ShowSqlErrorBox(data.HostInterface(), *outcome.error);
      if (ConnectionLost(data, outcome)) lostConnection = outcome.error->Description();
    }
    observer.ClassEnded(at, outcome);
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

int FailedClassCount(const std::vector<ClassRunOutcome>& outcomes) {
  int failed = 0;
  for (const ClassRunOutcome& outcome : outcomes) failed += outcome.done ? 0 : 1;
  return failed;
}

std::string FailedClassesText(const std::vector<ClassRunOutcome>& outcomes) {
  std::string text = "下列班級轉檔未完成，請查明原因後重新轉檔：";
  for (const ClassRunOutcome& outcome : outcomes) {
    if (outcome.done) continue;
    text += "\n班級 " + outcome.classNo + "：";
    if (!outcome.failedStep.empty()) text += outcome.failedStep + "，";
    text += outcome.reason;
  }
  return text;
}

}  // namespace tq
