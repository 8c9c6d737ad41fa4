#include "batch/report_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/system_error_text.h"
#include "feerun/run_report_text.h"

namespace tq::batch {

std::optional<ReportForm> ReportFormOf(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == ".csv") return ReportForm::Csv;
  if (extension == ".json") return ReportForm::Json;
  return std::nullopt;
}

std::string WriteReportFile(const ReportFile& file, const RunReport& report) {
  const std::string text = file.form == ReportForm::Csv ? ReportCsv(report) : ReportJson(report);
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  if (!out) return "無法寫入報表檔 " + file.path + "：" + SystemErrorText(errno);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return "無法寫入報表檔 " + file.path + "：" + SystemErrorText(errno);
  return std::string();
}

}  // namespace tq::batch
