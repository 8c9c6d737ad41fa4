#include "common/program_version.h"

#include <cstdio>
#include <string>

namespace tq {

// TQ_PROJECT_VERSION is the version of the CMake project, given to this
// library alone.
std::string_view ProgramVersion() { return TQ_PROJECT_VERSION; }

bool AnswerVersionQuery(int argc, const char* const* argv, std::string_view program) {
  if (argc != 2 || std::string_view(argv[1]) != "--version") return false;
  const std::string line = std::string(program) + " " + std::string(ProgramVersion()) + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace tq
