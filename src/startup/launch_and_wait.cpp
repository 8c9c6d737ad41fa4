/*
 * Splits an argument text into an argv list, spawns the program with this process's environment
 * and blocks until it ends.
 */
#include "startup/launch_and_wait.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace tq {

bool LaunchAndWait(const std::string& programPath, const std::string& argumentText) {
  std::vector<std::string> arguments{programPath};
  // An empty text adds no argument, whereas the loop would add one empty argument.
  if (!argumentText.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t blank = argumentText.find(' ', start);
      if (blank == std::string::npos) {
        arguments.push_back(argumentText.substr(start));
        break;
      }
      arguments.push_back(argumentText.substr(start, blank - start));
      start = blank + 1;
    }
  }
  // These pointers refer into arguments, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  if (posix_spawn(&child, programPath.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // Waiting on the process itself: any exit code, 259 included, is an end.
  int status = 0;
  // A signal can interrupt the wait with EINTR, so it is repeated.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return true;
}

}  // namespace tq
