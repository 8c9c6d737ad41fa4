/*
 * Settles a report's form from its file name, tests before the run whether the path can be
 * written, and writes the finished text afterwards. Each step hands back text instead of throwing
 * on a file error, and an empty string means success. The early test opens nothing, so a later
 * write can still fail and tells its own reason.
 */
#include "batch/report_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/system_error_text.h"
#include "feerun/run_history_text.h"
#include "feerun/run_report_text.h"
#include "common/text_helpers.h"

namespace tq::batch {

std::optional<ReportForm> ReportFormOf(const std::string& path) {
  // Only the last suffix counts: "run.old.JSON" gives ".json", while a file named just ".csv" has
  // no extension here and gets nullopt.
  const std::string extension = AsciiLower(std::filesystem::path(path).extension().string());
  if (extension == ".csv") return ReportForm::Csv;
  if (extension == ".json") return ReportForm::Json;
  return std::nullopt;
}

namespace {

// The start of every refusal and failure of the report file.
std::string CannotWrite(const ReportFile& file) { return "無法寫入報表檔 " + file.path + "："; }

}  // namespace

std::string ReportFileRefusal(const ReportFile& file) {
  namespace fs = std::filesystem;
  const fs::path path(file.path);
  // A bare "run.csv" has an empty parent path, which is_directory would not find; "." stands in
  // for it.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string said = CannotWrite(file);
  std::error_code error;
  if (!fs::is_directory(folder, error)) return said + "資料夾 " + folder.string() + " 不存在；未處理任何班級";
  if (fs::is_directory(path, error)) return said + "這是一個資料夾；未處理任何班級";
  const bool there = fs::exists(path, error);
  // A new file needs the folder; one that is there, the file itself.
  const std::string checked = there ? path.string() : folder.string();
  if (access(checked.c_str(), there ? W_OK : W_OK | X_OK) != 0) {
    return said + (there ? "" : "資料夾 " + folder.string() + " ") + SystemErrorText(errno) + "；未處理任何班級";
  }
  return std::string();
}

namespace {

std::string WriteText(const ReportFile& file, const std::string& text) {
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  if (!out) return CannotWrite(file) + SystemErrorText(errno);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what is still buffered, so a full disk may show only here; the stream is
  // therefore tested again afterwards.
  out.close();
  if (!out) return CannotWrite(file) + SystemErrorText(errno);
  return std::string();
}

}  // namespace

std::string WriteReportFile(const ReportFile& file, const RunReport& report) {
  return WriteText(file, file.form == ReportForm::Csv ? ReportCsv(report) : ReportJson(report));
}

std::string WriteHistoryFile(const ReportFile& file, const std::vector<RunHistoryEntry>& entries) {
  return WriteText(file, file.form == ReportForm::Csv ? RunHistoryCsv(entries) : RunHistoryJson(entries));
}

}  // namespace tq::batch
