#include "tier_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tq::test {
namespace {

constexpr const char* kListening = "tq-remote-tier: listening on ";

// Waits for the child to end; its exit status, or -1 when a signal ended it.
int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True when every thread of the process is stopped by a signal.
bool EveryThreadStopped(pid_t pid) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream file(task.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The state follows the command's name in parentheses.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    if (stat[close + 2] != 'T' && stat[close + 2] != 't') return false;
  }
  return !error;
}

}  // namespace

TierProcess::TierProcess(TierLaunch launch, std::filesystem::path logFile)
    : launch_(std::move(launch)), logFile_(std::move(logFile)) {
  Start();
}

TierProcess::~TierProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGCONT);
  kill(pid_, SIGKILL);
  WaitFor(pid_);
}

std::string TierProcess::Log() const {
  std::ifstream in(logFile_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void TierProcess::Start() {
  std::vector<std::string> args = {TQ_REMOTE_TIER_EXE,
                                   "--listen",
                                   "127.0.0.1:" + std::to_string(launch_.port),
                                   "--connect",
                                   launch_.connect,
                                   "--signing-file",
                                   launch_.signingFile};
  args.insert(args.end(), launch_.more.begin(), launch_.more.end());
  const std::string log = logFile_.string();
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(err, 2);
    // Not the test's own output: a tier left by a test that died must not
    // keep the test's runner waiting for that output to end.
    const int none = open("/dev/null", O_WRONLY);
    dup2(none, 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = child;

  // The tier names its address once it listens; the log may hold earlier runs.
  const size_t before = Log().size();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const std::string text = Log().substr(before);
    const size_t at = text.find(kListening);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      address_ = text.substr(at + std::string(kListening).size());
      address_ = address_.substr(0, address_.find('\n'));
      port_ = std::stoi(address_.substr(address_.rfind(':') + 1));
      launch_.port = port_;
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("tq-remote-tier ended before it listened:\n" + text);
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("tq-remote-tier did not listen:\n" + text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int TierProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const int status = WaitFor(pid_);
  pid_ = -1;
  return status;
}

void TierProcess::Restart(TierLaunch launch) {
  Stop();
  launch.port = port_;
  launch_ = std::move(launch);
  Start();
}

void TierProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  WaitFor(pid_);
  pid_ = -1;
}

void TierProcess::Freeze() {
  // Never kill(-1, ...), which would reach every process of the user.
  if (pid_ <= 0) return;
  kill(pid_, SIGSTOP);
  // kill() returns before the threads have stopped, and a request sent
  // meanwhile would still be answered.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!EveryThreadStopped(pid_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TierProcess::Thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

}  // namespace tq::test
