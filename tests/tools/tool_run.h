#pragma once
// Runs one of the tools as a scheduler or a new user would: its own process,
// the arguments as given (no shell in between), its output kept.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tq::test {

struct ToolRun {
  int exitCode = -1;  // -1 when a signal ended it
  std::string out;
  std::string err;
};

std::string ReadFileBytes(const std::filesystem::path& path);

// A tool started and not yet waited for; its standard output and error go
// to files of the folder named after `name`. Waited for (or killed) when
// destroyed.
class StartedTool {
 public:
  StartedTool(const char* exe, const TempFolder& folder, std::vector<std::string> args, const std::string& name);
  ~StartedTool();
  StartedTool(const StartedTool&) = delete;
  StartedTool& operator=(const StartedTool&) = delete;

  pid_t Pid() const { return pid_; }
  ToolRun Wait();

 private:
  pid_t pid_ = -1;
  std::filesystem::path outFile_;
  std::filesystem::path errFile_;
  bool waited_ = false;
};

ToolRun RunTool(const char* exe, const TempFolder& folder, std::vector<std::string> args);

}  // namespace tq::test
