// tq47150-batch: the month-end run without a screen. The same start-up as
// the screen, then one class's run for each class given, in order, and the
// report of what each class wrote.
#include <algorithm>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/batch_checks.h"
#include "batch/batch_host.h"
#include "batch/batch_messages.h"
#include "batch/batch_options.h"
#include "batch/batch_progress.h"
#include "batch/batch_signals.h"
#include "batch/report_file.h"
#include "batch/rest_of_run.h"
#include "batch/site_check_output.h"
#include "common/value_forms.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/named_database.h"
#include "data/open_connection.h"
#include "data/program_context.h"
#include "data/site_files.h"
#include "data/sql_error_box.h"
#include "feerun/branch_lists.h"
#include "feerun/class_loop.h"
#include "feerun/class_month_undo.h"
#include "feerun/run_history.h"
#include "feerun/run_history_text.h"
#include "feerun/run_report_text.h"
#include "feerun/unconfirmed_requests.h"
#include "common/program_version.h"
#include "startup/startup.h"

namespace {

using tq::batch::BatchHost;
using tq::batch::BatchMessages;
using tq::batch::BatchOptions;
using tq::batch::BatchProgress;

constexpr int kAllDone = 0;
constexpr int kClassFailed = 1;
constexpr int kRefused = 2;
constexpr int kStartUpEnded = 3;
constexpr int kReportFileFailed = 4;
// The remote mode: no class failed, but the tier may or may not have run a
// class whose reply was lost, and could not be asked in time.
constexpr int kOutcomeUnconfirmed = 5;
// 128 + the signal, as a shell tells a program a signal ended.
constexpr int kStoppedBySignal = 128;

// The caption of the screen's own boxes.
constexpr std::string_view kScreenCaption = "注意";

// --history: the run record, as the options choose its rows. A class that
// is no open class of the branch and has no record was mistyped: refused.
int PrintHistory(const BatchOptions& options, tq::DataAccess& data, const tq::ProgramContext& context,
                 BatchMessages& messages, const tq::TypedMonthCheck& month) {
  const tq::RunHistoryFilter filter{
      .branch = options.historyBranch,
      .feeYm = options.month ? tq::ToStoredFeeYm(month.shown) : std::string(),
      .classNo = options.classes.empty() ? std::string() : options.classes.front(),
      .userId = options.historyUser,
      .kind = options.historyKind,
      .since = options.historySince.value_or(0),
      .until = options.historyUntil.value_or(0),
      .previews = true,
  };
  std::vector<tq::RunHistoryEntry> history;
  try {
    history = tq::ReadRunHistory(data, filter);
    if (!filter.classNo.empty() && history.empty() &&
        tq::ReadRunHistory(data, {.branch = filter.branch, .classNo = filter.classNo}).empty()) {
      const std::string branch = options.historyBranch.empty() ? context.Branch : options.historyBranch;
      std::vector<std::string> open;
      for (const tq::ClassListRow& row : tq::LoadOpenClasses(data, branch)) open.push_back(row.classKey);
      if (std::find(open.begin(), open.end(), filter.classNo) == open.end()) {
        messages.Tell("班級 " + filter.classNo + " 不是分校 " + branch +
                      " 開班中的班級，也沒有任何轉檔紀錄；請確認班級編號");
        return kRefused;
      }
    }
  } catch (const tq::DbError& error) {
    tq::ShowSqlErrorBox(data.HostInterface(), error);
    return kClassFailed;
  }
  messages.Say("轉檔紀錄：" + tq::NamedDatabase(context));
  messages.Print(tq::RunHistoryTableText(history));
  const std::string unwritten = options.report ? tq::batch::WriteHistoryFile(*options.report, history) : std::string();
  if (!unwritten.empty()) messages.Tell(unwritten);
  return unwritten.empty() ? kAllDone : kReportFileFailed;
}

// The first line: what the run does to the database it names.
std::string WhatIsWritten(const BatchOptions& options) {
  if (options.undo) return options.dryRun ? "試算撤銷轉檔，不寫入資料庫：" : "撤銷轉檔，寫入資料庫：";
  return options.dryRun ? "試算，不寫入資料庫：" : "寫入資料庫：";
}

std::string AllDoneText(const BatchOptions& options) {
  if (options.dryRun) return options.undo ? "試算撤銷完成，資料庫未寫入" : "試算完成，資料庫未寫入";
  return options.undo ? "撤銷完成 " : "處理完成 ";
}

// `arguments`: the command line as called, the program's name first.
int RunBatch(const BatchOptions& options, const std::vector<std::string>& arguments) {
  BatchMessages messages(isatty(STDERR_FILENO) == 1);
  BatchProgress progress(messages);
  BatchHost host(!options.noPause, messages, progress);

  // The month is tested as the month box tests it, before anything else;
  // the history needs none.
  const tq::TypedMonthCheck month = tq::CheckTypedMonth(options.month.value_or(""));
  if (options.history && !options.month) {
    // Every month's record.
  } else if (month.verdict == tq::TypedMonthVerdict::Empty) {
    host.ShowMessage(tq::kMonthMissing, kScreenCaption, tq::MessageIcon::None);
    return kRefused;
  }
  if (month.verdict == tq::TypedMonthVerdict::Refused) {
    host.ShowMessage(tq::kMonthFormatError, kScreenCaption, tq::MessageIcon::None);
    return kRefused;
  }

  // A report file that could not be written at the end is refused now,
  // while nothing is written yet.
  if (options.report) {
    const std::string refused = tq::batch::ReportFileRefusal(*options.report);
    if (!refused.empty()) {
      messages.Tell(refused);
      return kRefused;
    }
  }

  tq::ProgramContext context;
  tq::DataAccess data(context, host);
  std::vector<const char*> values;
  for (const std::string& value : options.arguments) values.push_back(value.c_str());
  const std::string argumentText = tq::JoinArguments(static_cast<int>(values.size()), values.data(), 0);
  std::string appFolder = tq::ChooseProgramFolder({.given = options.appFolder, .executable = tq::ExecutableFolder()});
  if (appFolder.back() != '/') appFolder += '/';
  if (tq::RunStartUp(context, data, argumentText, appFolder, [&options](const tq::ProgramContext& started) {
        return tq::batch::PlanReads(started.Branch, options);
      }) != tq::StartUpEnd::Ready) {
    return kStartUpEnded;
  }
  if (options.history) {
    // The outcomes the tier could not tell in an earlier run, now that it can.
    tq::ShowSettledRequests(data);
    return PrintHistory(options, data, context, messages, month);
  }

  tq::batch::BatchPlan plan;
  try {
    plan = tq::batch::PlanBatch(data, context.Branch, options);
  } catch (const tq::DbError& error) {
    tq::ShowSqlErrorBox(host, error);
    return kClassFailed;
  }
  if (plan.verdict == tq::batch::PlanVerdict::Refused) {
    messages.Tell(plan.message);
    return kRefused;
  }

  const tq::FeeRunRequest shared{
      .Branch = context.Branch,
      .ClassNo = {},
      .FeeYmText = month.shown,
      .AddFeeKind = options.addFeeKind,
      .DelFeeKind = options.delFeeKind,
      .StudNo = options.studNo,
      .SFeeMark = options.priceMark ? tq::NewPriceMark(true, *options.priceMark) : std::string(),
  };
  std::vector<std::string> untouched;  // classes of an undo that have nothing to take back
  if (options.undo && plan.verdict != tq::batch::PlanVerdict::NothingOpen) {
    // An undo with nothing to take back is refused before anything is written.
    std::vector<std::string> toUndo;
    try {
      toUndo = tq::ClassesToUndo(data, shared, plan.classes);
    } catch (const tq::DbError& error) {
      tq::ShowSqlErrorBox(host, error);
      return kClassFailed;
    }
    if (toUndo.empty()) {
      messages.Tell(tq::NothingToUndoText(shared.FeeYmText, plan.classes));
      return kRefused;
    }
    for (const std::string& classNo : plan.classes) {
      if (std::find(toUndo.begin(), toUndo.end(), classNo) == toUndo.end()) untouched.push_back(classNo);
    }
    plan.classes = std::move(toUndo);
  }
  // Said once the run is sure to go ahead: a refused run writes nothing, and its log says nothing of writing.
  messages.Say(WhatIsWritten(options) + tq::NamedDatabase(context));
  if (!options.monthWord.empty()) {
    messages.Say("轉檔月份：" + month.shown + "（--month " + options.monthWord + "，依本機日期）");
  }
  if (!untouched.empty()) messages.Say(tq::NothingToUndoText(shared.FeeYmText, untouched));
  if (!plan.notice.empty()) messages.Say(plan.notice);
  tq::RunReport report;
  if (plan.verdict == tq::batch::PlanVerdict::NothingOpen) {
    report.feeYmText = shared.FeeYmText;
    report.dryRun = options.dryRun;
    report.undo = options.undo;
    report.heading = tq::HeadingOfRun(data, shared);
    messages.Say(plan.message);
  } else {
    tq::ClassLoopSettings settings;
    settings.work = options.undo ? tq::ClassWork::Undo : tq::ClassWork::FeeRun;
    settings.dryRun = options.dryRun;
    settings.paced = !options.noPause;
    // From the first class on, a signal stops the run once the class at
    // work is done.
    tq::batch::StopOnSignals();
    report = tq::RunClasses(data, shared, plan.classes, progress, settings);
    messages.Print(tq::ReportTableText(report));
  }
  report.heading.programVersion = tq::ProgramVersion();

  // A report file that cannot be written is told after the run, which has
  // done its work; the table above holds the same figures.
  const std::string unwritten = options.report ? tq::batch::WriteReportFile(*options.report, report) : std::string();
  if (!unwritten.empty()) messages.Tell(unwritten);

  if (tq::FailedClassCount(report) > 0) messages.Tell(tq::FailedClassesText(report));
  if (tq::UnconfirmedClassCount(report) > 0) messages.Tell(tq::UnconfirmedClassesText(report));
  // A signal that came during the last class stopped nothing: the run is told as it ended.
  if (const int signal = tq::batch::StopSignal(); signal != 0 && report.stopped) {
    const int notRun = tq::NotRunClassCount(report);
    messages.Tell("已停止：" + std::to_string(notRun) + " 個班級未處理（已停止）");
    // Standard output ends as a finished run's does, with its closing line,
    // and says how to run what is left.
    std::vector<std::string> notRunClasses;
    for (const tq::ClassReport& classReport : report.classes) {
      if (classReport.notRun) notRunClasses.push_back(classReport.outcome.classNo);
    }
    const int done = static_cast<int>(report.classes.size()) - notRun - tq::FailedClassCount(report);
    messages.Say("已停止：" + std::to_string(done) + " 班完成，" + std::to_string(notRun) + " 班未處理（已停止）");
    messages.Say("其餘班級：" + tq::batch::RestOfRunCommand(arguments, notRunClasses));
    return kStoppedBySignal + signal;
  }
  if (tq::FailedClassCount(report) > 0) return kClassFailed;
  if (tq::UnconfirmedClassCount(report) > 0) return kOutcomeUnconfirmed;
  if (!report.classes.empty()) messages.Say(AllDoneText(options));
  return unwritten.empty() ? kAllDone : kReportFileFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // A tier or server that drops the connection while the batch writes to
  // it is an error of that call, never the end of the run: a tier that
  // restarts mid-request is asked again.
  std::signal(SIGPIPE, SIG_IGN);
  BatchOptions options;
  try {
    options = tq::batch::ParseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "%.*s%s\n%.*s用法請見 tq47150-batch --help\n",
                 static_cast<int>(tq::batch::kMessagePrefix.size()), tq::batch::kMessagePrefix.data(), error.what(),
                 static_cast<int>(tq::batch::kMessagePrefix.size()), tq::batch::kMessagePrefix.data());
    return kRefused;
  }
  if (options.help) {
    std::fputs(tq::batch::kBatchUsage, stdout);
    return kAllDone;
  }
  if (options.version) {
    const std::string_view version = tq::ProgramVersion();
    std::printf("tq47150-batch %.*s\n", static_cast<int>(version.size()), version.data());
    return kAllDone;
  }
  if (options.check) return tq::batch::RunSiteCheck(options);
  // A scheduled month-end names its month by a word: the month a clerk would
  // type on the machine's date, in its time zone.
  std::vector<std::string> arguments(argv, argv + argc);
  if (options.month && (*options.month == "previous" || *options.month == "current")) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    options.monthWord = *options.month;
    options.month = tq::TypedMonthOfWord(options.monthWord, {.year = local.tm_year + 1900, .month = local.tm_mon + 1});
    // The rest of a stopped run is of the same month, whenever it is run.
    for (size_t i = 1; i < arguments.size(); ++i) {
      if (arguments[i] == "--month" && i + 1 < arguments.size()) arguments[i + 1] = *options.month;
      if (arguments[i].rfind("--month=", 0) == 0) arguments[i] = "--month=" + *options.month;
    }
  }
  return RunBatch(options, arguments);
}
