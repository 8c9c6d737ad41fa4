#pragma once
// The command line of tq47150-batch.
#include <optional>
#include <string>
#include <vector>

#include "batch/report_file.h"

namespace tq::batch {

struct BatchOptions {
  std::string appFolder;                 // empty: the executable's folder
  std::optional<std::string> month;      // as typed in the month box
  std::string monthWord;                 // --month previous|current, before it became a month
  std::vector<std::string> classes;      // in the order first given, each once
  bool allClasses = false;               // every row of the class grid
  std::string addFeeKind;                // codes joined by ","
  std::string delFeeKind;
  std::optional<std::string> priceMark;  // as the mark box with its check box ticked
  std::string studNo;
  bool noPause = false;
  bool dryRun = false;                   // every class counted, then undone
  bool anyMonth = false;                 // run a month that does not fit a class too
  bool undo = false;                     // take each class's month back (撤銷轉檔)
  bool history = false;                  // print the run record (轉檔紀錄) instead of running
  std::string historyBranch;             // --branch: the history of this branch only
  std::string historyUser;               // --user: the runs of this user only
  std::string historyKind;               // --kind: RUN, PREVIEW, UNDO or UNDO_PREVIEW
  std::optional<long long> historySince;  // --since: runs started at or after, seconds since 1970
  std::optional<long long> historyUntil;  // --until: runs started before
  std::optional<ReportFile> report;      // --report: the file and its form
  bool check = false;                    // the site's check instead of a run
  bool help = false;
  bool version = false;
  std::vector<std::string> arguments;    // USER_ID ARG2 BRANCH ARG4
};

extern const char* const kBatchUsage;

// The options of the arguments after the program name. Throws
// std::invalid_argument, with a text that names the fault, for a command
// line that does not fit.
BatchOptions ParseBatchOptions(const std::vector<std::string>& args);

}  // namespace tq::batch
