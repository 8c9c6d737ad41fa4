#pragma once
// Whether the tier reaches its database, for the balancer's health check:
// a connection of the probe's own looks once a second, so that the check is
// answered at once, without a worker or a pooled connection, and a balancer
// asking often costs the database nothing more.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tq::tier {

struct ProbeSettings {
  std::string connectionString;
  std::string baseFolder;  // a relative SQLite path is taken from here
};

class DatabaseProbe {
 public:
  explicit DatabaseProbe(ProbeSettings settings);
  ~DatabaseProbe();
  DatabaseProbe(const DatabaseProbe&) = delete;
  DatabaseProbe& operator=(const DatabaseProbe&) = delete;

  // True while the last look that answered is recent: a server that stopped
  // answering (frozen, or its network gone) is unreachable within seconds
  // even while the look itself still waits.
  bool Reachable() const;

 private:
  void Look();

  ProbeSettings settings_;
  std::atomic<std::chrono::steady_clock::rep> lastAnswer_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tq::tier
