#pragma once
// A real tq-remote-tier for a test: its own process on a free loopback
// port, its log kept in a file, stopped by the guard at the end. Faults are
// made for real: the process is stopped, frozen or killed by its pid.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tq::test {

struct TierLaunch {
  std::string connect;      // the direct connection string
  std::string signingFile;
  std::vector<std::string> more;  // further options (--tls-cert, --statement-timeout, ...)
  int port = 0;                   // 0: a free one
};

class TierProcess {
 public:
  // Starts the tier and waits until it listens; the log goes to `logFile`.
  TierProcess(TierLaunch launch, std::filesystem::path logFile);
  ~TierProcess();
  TierProcess(const TierProcess&) = delete;
  TierProcess& operator=(const TierProcess&) = delete;

  // The address a client's connect.TXT names, http://127.0.0.1:PORT.
  const std::string& Address() const { return address_; }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // What the tier has logged so far.
  std::string Log() const;

  // SIGTERM, and the exit status once it has ended.
  int Stop();
  // The same port, another signing file or other options.
  void Restart(TierLaunch launch);
  void Kill();     // SIGKILL: a tier that is down
  void Freeze();   // SIGSTOP, and once every thread has stopped: a tier that no longer answers
  void Thaw();     // SIGCONT

 private:
  void Start();

  TierLaunch launch_;
  std::filesystem::path logFile_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string address_;
};

}  // namespace tq::test
