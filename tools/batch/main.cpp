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
#include "data/sql_error_box.h"
#include "feerun/branch_lists.h"
#include "feerun/run_class_fee_transfer.h"
#include "feerun/run_driver.h"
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

struct FailedClass {
  std::string classNo;
  tq::ClassRunOutcome outcome;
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
  std::string appFolder = options.appFolder.empty() ? tq::ExecutableFolder() : options.appFolder;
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

  const std::string mark = options.priceMark ? tq::NewPriceMark(true, *options.priceMark) : std::string();
  std::vector<FailedClass> failed;
  for (const std::string& classNo : classes) {
    Say("正在處理..." + classNo);
    tq::FeeRunRequest request = tq::BuildClassRequest(context.Branch, classNo, month.shown, options.addFeeKind,
                                                      options.delFeeKind, mark);
    request.StudNo = options.studNo;
    tq::ClassRunOutcome outcome = tq::RunClassFeeTransfer(data, request);
    if (outcome.done) continue;
    if (outcome.error) tq::ShowSqlErrorBox(host, *outcome.error);
    failed.push_back({classNo, std::move(outcome)});
  }

  if (failed.empty()) {
    Say("處理完成 ");
    return kAllDone;
  }
  Say("下列班級處理失敗：");
  for (const FailedClass& f : failed) Say(f.classNo + "：" + f.outcome.failedStep + "：" + f.outcome.reason);
  return kClassFailed;
}

}  // namespace

int main(int argc, char** argv) {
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
