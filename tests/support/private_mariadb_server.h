#pragma once
// A MariaDB server of one test's own, for the faults a shared server cannot
// suffer: started by the suite's script on a free loopback port, crashed
// (SIGKILL) or stopped (SIGSTOP) by its process id, started again on the
// same data, and shut down however the test ends. Every commit is flushed,
// as on a real server, so that what was committed before a crash survives.
#include <sys/types.h>

#include <string>

#include "support/temp_folder.h"

namespace tq::test {

class PrivateMariaDbServer {
 public:
  PrivateMariaDbServer();
  ~PrivateMariaDbServer();
  PrivateMariaDbServer(const PrivateMariaDbServer&) = delete;
  PrivateMariaDbServer& operator=(const PrivateMariaDbServer&) = delete;

  bool Started() const { return pid_ > 0; }
  // The server part of a connection string: root over the unix socket.
  std::string ConnectionString() const { return "Driver=MariaDB;Socket=" + socket_ + ";Uid=root;Pwd="; }
  // ConnectionString() with a database of its own, made empty here.
  std::string NewDatabase(const std::string& name);

  void Crash();    // SIGKILL, the data kept
  void Restart();  // on the same data and socket
  void Freeze();   // SIGSTOP: the server stops answering
  void Thaw();     // SIGCONT

 private:
  void Start();
  std::string Folder() const;

  TempFolder folder_;
  std::string socket_;
  pid_t pid_ = 0;
};

}  // namespace tq::test
