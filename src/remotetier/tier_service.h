#pragma once
// The remote business object behind the http routes: each operation checks
// its request, borrows a pooled connection, and answers in the wire format.
// Nothing is kept between requests; run leases live in the database.
#include <atomic>
#include <string>
#include <string_view>

#include "data/statement_signing.h"
#include "remotetier/connection_pool.h"

namespace tq::tier {

struct TierSetup {
  SigningFile signing;
  int statementTimeoutSeconds = 30;
  int leaseSeconds = 120;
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

class TierService {
 public:
  TierService(ConnectionPool& pool, TierSetup setup) : pool_(pool), setup_(std::move(setup)) {}

  TierReply ProcData(std::string_view body);
  TierReply QryData(std::string_view body);
  TierReply AcquireLease(std::string_view body);
  TierReply ReleaseLease(std::string_view body);

 private:
  template <typename Work>
  TierReply Guarded(std::string_view body, RequestKind kind, Work&& work);

  ConnectionPool& pool_;
  const TierSetup setup_;
  // The database as a school has it lacks the program's tables (the run
  // lock, the run record, the prepayments a run offset): the first lease
  // makes them.
  std::atomic<bool> runTablesMade_{false};
};

}  // namespace tq::tier
