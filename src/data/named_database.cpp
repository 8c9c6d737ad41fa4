#include "data/named_database.h"

#include <filesystem>

#include "data/connection_string.h"
#include "common/text_helpers.h"

namespace tq {

std::string NamedDatabase(const ProgramContext& context) {
  if (context.AccessMode == AccessMode::Remote) return "遠端服務 " + MaskPassword(context.ConnectionText);
  std::string named = MaskPassword(context.ConnectionText);
  const ConnectionString settings(context.ConnectionText);
  const std::string driver = AsciiLower(settings.Get("Driver"));
  const std::filesystem::path file(settings.Get("Database"));
  if (driver.rfind("sqlite", 0) == 0 && file.is_relative()) {
    // By its whole path even from a program folder given relative, so that
    // a report file names it wherever it is read.
    std::error_code error;
    std::filesystem::path whole = std::filesystem::absolute(std::filesystem::path(context.AppFolder) / file, error);
    if (error) whole = std::filesystem::path(context.AppFolder) / file;
    named += "（" + whole.lexically_normal().string() + "）";
  }
  return named;
}

}  // namespace tq
