#pragma once
// The tier's own work, asked by name rather than as SQL: the named reads,
// a class's whole run through the core's class loop on one pooled
// connection, and a dry run of several classes in one transaction. Each
// request comes in the envelope (data/remote_wire.h), checked before any
// of it is read, and its body is read once.
#include <atomic>
#include <string>
#include <string_view>

#include "data/connection.h"
#include "remotetier/connection_pool.h"
#include "remotetier/request_checks.h"
#include "remotetier/tier_door.h"

namespace tq::tier {

class TierWork {
 public:
  TierWork(ConnectionPool& pool, const TierSetup& setup);

  TierReply Read(std::string_view sent);
  TierReply RunClass(std::string_view sent);
  TierReply RunClasses(std::string_view sent);
  // The classes a clerk's stop left, on the run's record as stopped.
  TierReply RunStopped(std::string_view sent);

  // The program's tables a run and a lease need, made the first time.
  void EnsureRunTables(Connection& connection);

 private:
  // The envelope of a request to `path`, checked. Throws RequestRefused.
  OpenedRequest Open(std::string_view path, std::string_view sent) const;
  // Makes the program's own tables the first time a class needs them.
  void EnsureOwnTables(Connection& connection);

  ConnectionPool& pool_;
  const TierSetup& setup_;
  TierKeys keys_;
  // The database as a school has it lacks the program's tables (the run
  // lock, the run record, the prepayments a run offset): the first lease
  // or class makes them.
  std::atomic<bool> runTablesMade_{false};
  // The same for the record of the class requests, whose old rows are
  // purged now and then (the second on the tier's clock of the last purge).
  std::atomic<bool> runRequestTableMade_{false};
  std::atomic<long long> lastPurge_{0};
};

}  // namespace tq::tier
