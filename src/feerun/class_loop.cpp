#include "feerun/class_loop.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <random>
#include <thread>

#include "common/host.h"
#include "common/value_forms.h"
#include "data/class_admission.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/sql_error_box.h"
#include "data/run_lock.h"
#include "feerun/class_month_undo.h"
#include "feerun/class_unit.h"
#include "feerun/dry_run_chain.h"
#include "feerun/execute_until_clear.h"
#include "feerun/remote_class_route.h"
#include "feerun/run_kept_rows.h"
#include "feerun/run_prepayments.h"
#include "feerun/run_record.h"
#include "feerun/run_report_text.h"

namespace tq {
namespace {

constexpr std::string_view kRunAgain = "與其他轉檔衝突，重新處理";
constexpr std::string_view kKeepPrepaymentsStep = "記錄將沖銷之預收款";
constexpr std::chrono::seconds kConflictWait{60};

// A deadlock, a lock wait or a cluster's conflict: the class was rolled
// back and may be run again. Only a direct connection's transaction can be.
bool MetAConflict(const DataAccess& data, const ClassRunOutcome& outcome) {
  return data.Context().DirectConnection && outcome.error && outcome.error->Kind() == DbFailureKind::Conflict;
}

// What the driver tells as a class is run again: which try comes next and
// what rolled the last one back, the step and the database's number and
// message, so that no rollback passes unsaid.
std::string RunAgainWhy(int retry, const ClassRunOutcome& rolledBack) {
  std::string why = std::string(kRunAgain) + "（第 " + std::to_string(retry) + " 次；";
  if (!rolledBack.failedStep.empty()) why += rolledBack.failedStep + "：";
  return why + rolledBack.reason + "）";
}

// The pauses before a class rolled back by a conflict is run again: of
// chance, so that two classes that met do not meet again at the same
// moment, and growing, so that a conflict that lasts is met less often.
class ConflictPauses {
 public:
  std::chrono::milliseconds Next() {
    const long long ceiling = ceiling_.count();
    ceiling_ = std::min(ceiling_ * 2, kLongestPause);
    return std::chrono::milliseconds(ceiling / 2 + static_cast<long long>(pick_() % static_cast<unsigned>(ceiling / 2 + 1)));
  }

 private:
  static constexpr std::chrono::milliseconds kLongestPause{2000};
  std::chrono::milliseconds ceiling_{50};
  std::minstd_rand pick_{std::random_device{}()};
};

// The screen stays alive through the pause.
void PauseBeforeTryingAgain(Host& host, std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    host.PumpMessages();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
  }
}

// The database or the tier can no longer be reached: every class after
// this one would fail the same way.
bool ConnectionLost(const ClassRunOutcome& outcome) {
  return outcome.error && outcome.error->Kind() == DbFailureKind::ConnectionLost;
}

// The program's tables are made before the first class that needs them,
// outside any unit of work: a school's database lacks them. The remote
// mode's tier makes them before its first lease.
class RunTablesBeforeFirstClass {
 public:
  RunTablesBeforeFirstClass(DataAccess& data, bool made)
      : data_(data), made_(made || data.DirectConnectionOrNull() == nullptr) {}
  void Ensure() {
    if (made_) return;
    EnsureRunTables(*data_.DirectConnectionOrNull());
    made_ = true;
  }
  bool Made() const { return made_; }

 private:
  DataAccess& data_;
  bool made_;
};

// The fee run of a class, with the prepayments it will offset and, on the
// month's first run since its last undo, the automatic rows an undo deletes
// kept first in the class's unit of work, so that an undo of the month can
// put each back as it was.
ClassRunner KeepingPrepayments(ClassRunner run) {
  return [run = std::move(run)](DataAccess& data, const FeeRunRequest& request) -> ClassRunOutcome {
    if (CheckTypedMonth(request.FeeYmText).verdict == TypedMonthVerdict::Accepted) {
      try {
        KeepPrepaymentsToOffset(data, request);
        KeepAutomaticRowsBeforeFirstRun(data, request);
      } catch (const DbError& error) {
        return ClassRunOutcome::Failed(request.ClassNo, ClassFailure::Raised(kKeepPrepaymentsStep, error));
      } catch (const ClassRunStopped& stopped) {
        return ClassRunOutcome::Failed(request.ClassNo, {.step = kKeepPrepaymentsStep, .reason = stopped.what()});
      }
    }
    return run(data, request);
  };
}

ClassRunner RunnerOf(const ClassLoopSettings& settings) {
  if (settings.work == ClassWork::Undo) {
    return [](DataAccess& d, const FeeRunRequest& r) { return UndoClassFeeMonth(d, r); };
  }
  if (settings.runClass) return KeepingPrepayments(settings.runClass);
  return KeepingPrepayments([](DataAccess& d, const FeeRunRequest& r) { return RunClassFeeTransfer(d, r); });
}

RunKind KindOf(const ClassLoopSettings& settings) {
  if (settings.work == ClassWork::Undo) return settings.dryRun ? RunKind::UndoPreview : RunKind::Undo;
  return settings.dryRun ? RunKind::Preview : RunKind::Run;
}

// The pauses of the run's statements for as long as the loop runs.
class PacingWhileRunning {
 public:
  PacingWhileRunning(DataAccess& data, bool paced) : data_(data) { data_.SetPaced(paced); }
  ~PacingWhileRunning() { data_.SetPaced(true); }
  PacingWhileRunning(const PacingWhileRunning&) = delete;
  PacingWhileRunning& operator=(const PacingWhileRunning&) = delete;

 private:
  DataAccess& data_;
};

// One class run here (the direct run, or the tier for its client): claimed
// and run in its unit of work, run again after a conflict until the
// conflict wait is over, and whatever it raises made its outcome.
ClassReport RunClassRetryingConflicts(const ClassUnitPlace& place, RunTablesBeforeFirstClass& runTables,
                                      const FeeRunRequest& request, const ClassPosition& at,
                                      const ClassRecord& record) {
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
    try {
      runTables.Ensure();
    } catch (const DbError& error) {
      return {.outcome = ClassRunOutcome::Failed(
                  request.ClassNo, {.step = kClaimStep, .reason = ClaimFailureReason(error), .error = error})};
    }
    const ClassClaimant claimant{
        .request = request,
        .at = at,
        .holder = place.settings.holder.empty() ? RunHolderText(data.Context()) : place.settings.holder};
    const std::unique_ptr<ClassUnit> unit = ClassUnitFor(place, claimant);
    const auto giveUp = std::chrono::steady_clock::now() + place.settings.conflictWait.value_or(kConflictWait);
    ConflictPauses pauses;
    for (int retry = 1;; ++retry) {
      ClassReport report = RunClassThrough(*unit, data, request, place.runClass, &record);
      if (report.outcome.done || !MetAConflict(data, report.outcome)) return report;
      const std::chrono::milliseconds pause = pauses.Next();
      if (std::chrono::steady_clock::now() + pause > giveUp) {
        if (retry > 1) report.outcome.reason += "（重新處理 " + std::to_string(retry - 1) + " 次後仍衝突）";
        return report;
      }
      place.observer.ClassWaiting(at, RunAgainWhy(retry, report.outcome));
      PauseBeforeTryingAgain(data.HostInterface(), pause);
    }
  } catch (const DbError& error) {
    return {.outcome = ClassRunOutcome::Failed(request.ClassNo, ClassFailure::Raised("", error))};
  } catch (const std::exception& error) {
    return {.outcome = ClassRunOutcome::Failed(request.ClassNo, {.reason = error.what()})};
  } catch (...) {
    return {.outcome = ClassRunOutcome::Failed(request.ClassNo, {.reason = "無法辨識的錯誤"})};
  }
}

}  // namespace

RunReport RunClasses(DataAccess& data, const FeeRunRequest& shared, const std::vector<std::string>& classNos,
                     ClassLoopObserver& observer, const ClassLoopSettings& asked) {
  const ClassLoopSettings settings = WithSiteSettings(asked, data.Context().ConnectionText);
  const ClassRunner runClass = RunnerOf(settings);
  RunReport report;
  report.feeYmText = shared.FeeYmText;
  report.dryRun = settings.dryRun;
  report.undo = settings.work == ClassWork::Undo;
  report.heading = HeadingOfRun(data, shared);
  const PacingWhileRunning pacing(data, settings.paced);
  // Rolled back when the loop ends: the dry run leaves the database as it
  // found it.
  std::optional<DryRunChain> chain;
  if (settings.dryRun && data.DirectConnectionOrNull() != nullptr) chain.emplace(*data.DirectConnectionOrNull());
  const ClassUnitPlace place{.data = data,
                             .observer = observer,
                             .settings = settings,
                             .runClass = runClass,
                             .chain = chain ? &*chain : nullptr};
  RunTablesBeforeFirstClass runTables(data, settings.programTablesMade);
  // A dry run's rows, its classes' records among them, are rolled back at
  // its end: its records are kept until then.
  RunRecorder recorder(data, settings.runBy ? *settings.runBy : NewRunIdentity(data.Context(), KindOf(settings)),
                       settings.dryRun);
  report.runId = recorder.Run().runId;
  // The remote mode: the classes run at the tier, which keeps their record.
  std::optional<ClassesAtTier> atTier;
  if (data.Context().AccessMode == AccessMode::Remote) {
    atTier.emplace(data, shared, classNos, observer, settings, recorder.Run());
  }

  // Every ticked class on record under the run's id before the first one
  // starts, so that a run that ends early still names them all. A month
  // the run refuses writes nothing; tables that cannot be made are told by
  // each class. In the remote mode the tier writes them with the run's
  // first request; the tier's own loop for a request adds none.
  if (!atTier && settings.record == nullptr &&
      CheckTypedMonth(shared.FeeYmText).verdict == TypedMonthVerdict::Accepted) {
    try {
      runTables.Ensure();
      recorder.RecordStart(shared, classNos);
    } catch (const DbError&) {
      // Each class makes the tables again and tells this as its outcome.
    }
  }

  std::optional<std::string> lostConnection;
  for (size_t i = 0; i < classNos.size(); ++i) {
    // Classes the tier has already run in one request with an earlier
    // class are done whatever the clerk asks now, and are told as done.
    if (observer.StopRequested() && !(atTier && atTier->Answered(static_cast<int>(i) + 1))) {
      report.stopped = true;
      for (size_t rest = i; rest < classNos.size(); ++rest) {
        report.classes.push_back(
            {.outcome = ClassRunOutcome::Failed(classNos[rest], {.reason = std::string(kNotRunWord)}), .notRun = true});
      }
      if (!atTier && runTables.Made() && !lostConnection) {
        recorder.RecordStopped(shared, {report.classes.begin() + static_cast<std::ptrdiff_t>(i), report.classes.end()});
      } else if (atTier && !lostConnection) {
        atTier->RecordStopped({classNos.begin() + static_cast<std::ptrdiff_t>(i), classNos.end()});
      }
      break;
    }
    const ClassPosition at{.number = static_cast<int>(i) + 1,
                           .count = static_cast<int>(classNos.size()),
                           .classNo = classNos[i]};
    observer.ClassStarting(at);
    FeeRunRequest request = shared;
    request.ClassNo = classNos[i];

    const auto started = std::chrono::steady_clock::now();
    const ClassRecord record{.recorder = recorder, .started = RecordClock::now()};
    ClassReport classReport;
    // A class the tier answered with an earlier one (in the remote mode)
    // is told as the tier answered it.
    if (lostConnection && !(atTier && atTier->Answered(at.number))) {
      // Every statement would fail as the last one did; nothing is tried.
      classReport.outcome = NotTriedAfterLostConnection(request.ClassNo, *lostConnection);
    } else {
      classReport =
          atTier ? atTier->Run(request, at) : RunClassRetryingConflicts(place, runTables, request, at, record);
      const ClassRunOutcome& outcome = classReport.outcome;
      // A class whose outcome is not known may be done: the error box, which
      // reads as a failed statement, is not shown; its closing lines name the
      // cause, the request ID and where the outcome will show.
      if (!outcome.done && !outcome.unconfirmed && outcome.error) ShowSqlErrorBox(data.HostInterface(), *outcome.error);
      if (outcome.error && (ConnectionLost(outcome) || (atTier && atTier->Lost(outcome)))) {
        lostConnection = outcome.error->Description();
      }
      // A class done wrote its record in its unit of work; one that was
      // not is recorded now that it is rolled back.
      const bool recordedElsewhere = settings.record && settings.record->LeavesRecordToAnother(classReport);
      if (!atTier && !outcome.done && !lostConnection && runTables.Made() && !recordedElsewhere) {
        recorder.RecordNotDone(request, classReport, record.started);
      }
    }
    classReport.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    observer.ClassEnded(at, classReport.outcome);
    report.classes.push_back(std::move(classReport));
  }
  // The dry run's rows are rolled back first, then its records written.
  if (chain) chain->End();
  recorder.WriteKept();
  return report;
}

ClassRunOutcome NotTriedAfterLostConnection(std::string classNo, const std::string& lost) {
  return ClassRunOutcome::NotTried(std::move(classNo), {.reason = "資料庫連線中斷，本班級未處理：" + lost});
}

ClassLoopSettings WithSiteSettings(ClassLoopSettings settings, const std::string& connectionText) {
  const ConnectionString site(connectionText);
  if (!settings.classesAtOnce) settings.classesAtOnce = ClassesAtOnceOf(connectionText);
  const std::string wait = site.Get("ConflictWait");
  if (!settings.conflictWait && !wait.empty() && wait.size() <= 4 &&
      wait.find_first_not_of("0123456789") == std::string::npos) {
    settings.conflictWait = std::chrono::seconds(std::stoi(wait));
  }
  return settings;
}

std::string FailedClassesText(const RunReport& report) {
  // An undo that did not take a month back is not a cue to run the month.
  std::string text = report.undo ? "下列班級撤銷轉檔未完成，請依原因處理後再撤銷："
                                 : "下列班級轉檔未完成，請查明原因後重新轉檔：";
  for (const ClassReport& classReport : report.classes) {
    const ClassRunOutcome& outcome = classReport.outcome;
    if (outcome.done || classReport.notRun || outcome.unconfirmed) continue;
    text += "\n班級 " + outcome.classNo + "：";
    if (!outcome.failedStep.empty()) text += outcome.failedStep + "，";
    text += outcome.reason;
  }
  return text;
}

}  // namespace tq
