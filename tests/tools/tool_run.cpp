/*
 * Starts a program with fork and exec, its two output streams sent to files, and collects exit
 * code and texts once it has ended. A tool that was never waited for is killed and reaped by the
 * destructor.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tq::test {

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

StartedTool::StartedTool(const char* exe, const TempFolder& folder, std::vector<std::string> args,
                         const std::string& name)
    : outFile_(folder.Path() / (name + ".out")), errFile_(folder.Path() / (name + ".err")) {
  args.insert(args.begin(), exe);
  const std::string outFile = outFile_.string();
  const std::string errFile = errFile_.string();
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
}

StartedTool::~StartedTool() {
  // After a failed fork pid_ is -1, and kill with -1 would signal every process the user may
  // signal.
  if (waited_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

ToolRun StartedTool::Wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  waited_ = true;
  // The files are read after waitpid, when the tool can write no more.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(outFile_), ReadFileBytes(errFile_)};
}

ToolRun RunTool(const char* exe, const TempFolder& folder, std::vector<std::string> args) {
  return StartedTool(exe, folder, std::move(args), "tool").Wait();
}

}  // namespace tq::test
