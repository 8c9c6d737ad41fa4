// tq47150-batch: the month-end run without a screen. The same start-up as
// the screen, then one class's run for each class given, in order.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/batch_host.h"
#include "batch/batch_options.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/program_context.h"
#include "data/site_files.h"
#include "data/sql_error_box.h"
#include "feerun/branch_lists.h"
#include "feerun/class_loop.h"
#include "startup/program_version.h"
#include "startup/startup.h"

namespace {

using tq::batch::BatchHost;
using tq::batch::BatchOptions;

constexpr int kAllDone = 0;
constexpr int kClassFailed = 1;
constexpr int kRefused = 2;
constexpr int kStartUpEnded = 3;

// The caption of the screen's own boxes.
constexpr std::string_view kScreenCaption = "注意";

void Say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void Refuse(const std::string& why) { std::fprintf(stderr, "tq47150-batch: %s\n", why.c_str()); }

// The class at work on stdout; a class that waits for its turn on stderr.
class BatchProgress : public tq::ClassLoopObserver {
 public:
  void ClassStarting(const tq::ClassPosition& at) override { Say("正在處理..." + at.classNo); }
  void ClassWaiting(const tq::ClassPosition& at, std::string_view why) override {
    Refuse("班級 " + at.classNo + "：" + std::string(why));
  }
};

int RunBatch(const BatchOptions& options) {
  BatchHost host(!options.noPause);

  // The month is tested as the month box tests it, before anything else.
  const tq::TypedMonthCheck month = tq::CheckTypedMonth(options.month.value_or(""));
  if (month.verdict == tq::TypedMonthVerdict::Empty) {
    host.ShowMessage(tq::kMonthMissing, kScreenCaption, tq::MessageIcon::None);
    return kRefused;
  }
  if (month.verdict == tq::TypedMonthVerdict::Refused) {
    host.ShowMessage(tq::kMonthFormatError, kScreenCaption, tq::MessageIcon::None);
    return kRefused;
  }

  tq::ProgramContext context;
  tq::DataAccess data(context, host);
  std::vector<const char*> values;
  for (const std::string& value : options.arguments) values.push_back(value.c_str());
  const std::string argumentText = tq::JoinArguments(static_cast<int>(values.size()), values.data(), 0);
  std::string appFolder = tq::ChooseProgramFolder({.given = options.appFolder, .executable = tq::ExecutableFolder()});
  if (appFolder.back() != '/') appFolder += '/';
  if (tq::RunStartUp(context, data, argumentText, appFolder) != tq::StartUpEnd::Ready) return kStartUpEnded;

  std::vector<tq::ClassListRow> grid;
  try {
    grid = tq::LoadOpenClasses(data, context.Branch);
  } catch (const tq::DbError& error) {
    tq::ShowSqlErrorBox(host, error);
    return kClassFailed;
  }

  // Every class named must be an open class of the branch before the first
  // one is run.
  std::vector<std::string> classes;
  if (options.allClasses) {
    for (const tq::ClassListRow& row : grid) classes.push_back(row.classKey);
  } else {
    for (const std::string& key : options.classes) {
      bool open = false;
      for (const tq::ClassListRow& row : grid) open = open || row.classKey == key;
      if (!open) {
        Refuse("班級 " + key + " 不是分校 " + context.Branch + " 開班中的班級");
        return kRefused;
      }
      classes.push_back(key);
    }
  }
  if (classes.empty()) {
    Say("請勾選班級");
    return kAllDone;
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
  BatchProgress progress;
  const tq::RunReport report = tq::RunClasses(data, shared, classes, progress);
  if (tq::FailedClassCount(report) == 0) {
    Say("處理完成 ");
    return kAllDone;
  }
  Say(tq::FailedClassesText(report));
  return kClassFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (tq::AnswerVersionQuery(argc, argv, "tq47150-batch")) return kAllDone;
  BatchOptions options;
  try {
    options = tq::batch::ParseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    Refuse(error.what());
    std::fputs(tq::batch::kBatchUsage, stderr);
    return kRefused;
  }
  if (options.help) {
    std::fputs(tq::batch::kBatchUsage, stdout);
    return kAllDone;
  }
  return RunBatch(options);
}
