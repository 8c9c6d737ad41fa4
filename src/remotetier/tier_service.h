#pragma once
// The remote business object behind the http routes: each operation checks
// its request, borrows a pooled connection, and answers in the wire format.
// Nothing is kept between requests; run leases live in the database.
#include <atomic>
#include <string>
#include <string_view>

#include "data/db_error.h"
#include "data/remote_wire.h"
#include "data/statement_signing.h"
#include "remotetier/connection_pool.h"

namespace tq::tier {

struct TierSetup {
  SigningFile signing;
  int statementTimeoutSeconds = 30;
  int leaseSeconds = 120;
  // Unless the tier was started with --raw-statements, the
  // statement-at-a-time operations (and their leases) are refused, so that
  // no client's SQL reaches the database.
  bool rawStatements = false;
};

// The http status, the body, and the outcome for the request's log line,
// which names numbers but never a statement's values or the key.
struct TierReply {
  int status = 200;
  std::string body;
  std::string outcome;
};

// What a request's signed text is, which decides how it is checked and the
// shape of a failure's reply.
enum class RequestKind { Execution, Query, LeaseClaim, LeaseId };

// A database error as the client is told it: a statement past the
// time-out, or one that waited that long for another writer, with the
// system's time-out number; every other with its own number and kind.
wire::Failure TierFailureOf(const DbError& error, int timeoutSeconds);

class TierService {
 public:
  TierService(ConnectionPool& pool, TierSetup setup) : pool_(pool), setup_(std::move(setup)) {}

  TierReply ProcData(std::string_view body);
  TierReply QryData(std::string_view body);
  TierReply AcquireLease(std::string_view body);
  TierReply ReleaseLease(std::string_view body);

  // The tier's own work (tier_work.cpp): named reads, a class's whole run,
  // a dry run of several classes.
  TierReply Read(std::string_view body);
  TierReply RunClass(std::string_view body);
  TierReply RunClasses(std::string_view body);

 private:
  template <typename Work>
  TierReply Guarded(std::string_view body, RequestKind kind, Work&& work);
  // The checks of the tier's own work before a pooled connection is taken:
  // size, form, signature, HMAC, time stamp; then `work` on the
  // connection, its failures answered as the operation's reply.
  template <typename Work>
  TierReply GuardedWork(std::string_view body, std::string_view path, Work&& work);
  // Makes the program's own tables the first time a class needs them.
  void EnsureOwnTables(Connection& connection);

  ConnectionPool& pool_;
  const TierSetup setup_;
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
