/*
 * Runs a MariaDB server of a test's own through a shell script, so that the test can crash, freeze
 * and restart it without touching others. The script's output gives the socket and a file in the
 * server's folder gives the process id; signals are sent only while that id is above zero.
 */
#include "support/private_mariadb_server.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "data/connection.h"

namespace tq::test {
namespace {

std::string Script() { return std::string(TQ_SOURCE_DIR) + "/scripts/mariadb-test-server"; }

}  // namespace

PrivateMariaDbServer::PrivateMariaDbServer() { Start(); }

// Thaws first, because a stopped process cannot act on a request to shut down.
PrivateMariaDbServer::~PrivateMariaDbServer() {
  Thaw();
  const std::string command = Script() + " stop " + Folder() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "the private server did not stop cleanly\n");
}

std::string PrivateMariaDbServer::Folder() const { return (folder_.Path() / "server").string(); }

// Clears the old state first, so a failed start leaves no socket and no process to signal.
void PrivateMariaDbServer::Start() {
  pid_ = 0;
  socket_.clear();
  // What the script says of a start that failed is the test's to show.
  const std::string startLog = (folder_.Path() / "start.log").string();
  const std::string command =
      "TQ_MARIADB_FLUSH_AT_COMMIT=1 " + Script() + " start " + Folder() + " 2>" + startLog;
  if (FILE* started = popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, started)) socket_ += line;
    // Output from a script that failed is not a socket path.
    if (pclose(started) != 0) socket_.clear();
  }
  while (!socket_.empty() && socket_.back() == '\n') socket_.pop_back();
  if (socket_.empty()) {
    std::ifstream said(startLog);
    std::fprintf(stderr, "the private server did not start:\n%s\n",
                 std::string(std::istreambuf_iterator<char>(said), {}).c_str());
    return;
  }
  std::ifstream pidFile(Folder() + "/server.pid");
  pidFile >> pid_;
}

// Drops any database of that name first, so the caller gets an empty one.
std::string PrivateMariaDbServer::NewDatabase(const std::string& name) {
  auto server = OpenDirectConnection(ConnectionString(), "/");
  server->Execute("DROP DATABASE IF EXISTS " + name);
  server->Execute("CREATE DATABASE " + name + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
  return ConnectionString() + ";Database=" + name;
}

void PrivateMariaDbServer::Crash() {
  const std::string command = Script() + " crash " + Folder() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "the private server did not crash cleanly\n");
  // The process is gone; a later Freeze or Thaw must not signal its old id.
  pid_ = 0;
}

// Starts again on the same folder.
void PrivateMariaDbServer::Restart() { Start(); }

// SIGSTOP keeps connections open but unanswered, unlike a crash.
void PrivateMariaDbServer::Freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void PrivateMariaDbServer::Thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

}  // namespace tq::test
