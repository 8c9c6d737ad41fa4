#include "batch/batch_options.h"

#include <stdexcept>

namespace tq::batch {

const char* const kBatchUsage =
    "usage: tq47150-batch [OPTIONS] USER_ID ARG2 BRANCH ARG4\n"
    "  --month TEXT        fee month as typed in the month box (9405, 94/05)\n"
    "  --class KEY         a class to run (repeatable, run in the order given)\n"
    "  --all               every open class of the branch, in the class grid's order\n"
    "  --add CODES         fee kinds to add, joined by \",\"\n"
    "  --drop CODES        fee kinds to leave out, joined by \",\"\n"
    "  --price-mark C      take the current price of the fee kinds whose remark starts with C\n"
    "  --student NO        run for this one student only\n"
    "  --no-pause          no pauses between the statements\n"
    "  --app-folder DIR    program folder (connect.TXT, ../Report/Enc.rpt); without it the executable's\n"
    "                      folder when it holds connect.TXT, else /etc/tq47150/ (connect.TXT, Report/Enc.rpt)\n"
    "  --version           print the program's version\n"
    "exit status: 0 every class done, 1 a class failed, 2 bad usage or refused input (nothing written),\n"
    "             3 start-up ended the program (no user id, no connection, no right)\n";

namespace {

bool TakesValue(const std::string& name) {
  return name == "--app-folder" || name == "--month" || name == "--class" || name == "--add" || name == "--drop" ||
         name == "--price-mark" || name == "--student";
}

}  // namespace

BatchOptions ParseBatchOptions(const std::vector<std::string>& args) {
  BatchOptions options;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.rfind("--", 0) != 0) {
      options.arguments.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    const size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (TakesValue(name)) {
      if (!value) {
        if (i + 1 >= args.size()) throw std::invalid_argument(name + " 需要一個值");
        value = args[++i];
      }
      if (name == "--app-folder") options.appFolder = *value;
      if (name == "--month") options.month = *value;
      if (name == "--class") options.classes.push_back(*value);
      if (name == "--add") options.addFeeKind = *value;
      if (name == "--drop") options.delFeeKind = *value;
      if (name == "--price-mark") options.priceMark = *value;
      if (name == "--student") options.studNo = *value;
      continue;
    }
    if (value) throw std::invalid_argument(name + " 不接受值");
    if (name == "--all") {
      options.allClasses = true;
    } else if (name == "--no-pause") {
      options.noPause = true;
    } else if (name == "--help") {
      options.help = true;
    } else {
      throw std::invalid_argument("不認得的選項 " + name);
    }
  }
  if (options.help) return options;
  if (options.arguments.size() != 4) {
    throw std::invalid_argument("需要四個值：USER_ID ARG2 BRANCH ARG4（空值請寫 \"\"）");
  }
  if (options.allClasses && !options.classes.empty()) throw std::invalid_argument("--class 與 --all 不可同時使用");
  if (!options.allClasses && options.classes.empty()) throw std::invalid_argument("請勾選班級：--class 班級編號 或 --all");
  return options;
}

}  // namespace tq::batch
