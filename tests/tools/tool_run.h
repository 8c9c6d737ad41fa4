#pragma once
// Runs one of the tools as a scheduler or a new user would: its own process,
// the arguments as given (no shell in between), its output kept.
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tq::test {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadFileBytes(const std::filesystem::path& path);

// Standard output and error go to files in the folder and are read back.
ToolRun RunTool(const char* exe, const TempFolder& folder, std::vector<std::string> args);

}  // namespace tq::test
