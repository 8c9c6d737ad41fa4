#pragma once
// The report file of --report: CSV (UTF-8 with a byte-order mark, so that a
// spreadsheet in the branch opens the Chinese texts) or JSON, chosen by the
// file's extension.
#include <optional>
#include <string>

#include <vector>

#include "feerun/run_history.h"
#include "feerun/run_report.h"

namespace tq::batch {

enum class ReportForm { Csv, Json };

struct ReportFile {
  std::string path;
  ReportForm form = ReportForm::Csv;
};

// The form of a file named ".csv" or ".json" (any letter case); nullopt for
// any other name.
std::optional<ReportForm> ReportFormOf(const std::string& path);

// Empty when the file can be written when the run ends: its folder is
// there and writable, and the file, when it is there already, is no folder
// and writable. Otherwise why not, in the clerk's words; the batch then
// refuses before any class runs. Nothing is written to find out.
std::string ReportFileRefusal(const ReportFile& file);

// Writes the whole report to the file, replacing what it held. Empty when
// written; otherwise why not, in the clerk's words.
std::string WriteReportFile(const ReportFile& file, const RunReport& report);
// The same for the run record of --history.
std::string WriteHistoryFile(const ReportFile& file, const std::vector<RunHistoryEntry>& entries);

}  // namespace tq::batch
