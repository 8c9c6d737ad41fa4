#pragma once
// The remote business object behind the http routes: each operation checks
// its request, borrows a pooled connection, and answers in the wire format.
// Nothing is kept between requests; run leases live in the database.
#include <string_view>

#include "data/db_error.h"
#include "data/remote_wire.h"
#include "remotetier/connection_pool.h"
#include "remotetier/tier_door.h"
#include "remotetier/tier_work.h"

namespace tq::tier {

// What a request's signed text is, which decides how it is checked and the
// shape of a failure's reply.
enum class RequestKind { Execution, Query, LeaseClaim, LeaseId };

class TierService {
 public:
  TierService(ConnectionPool& pool, TierSetup setup) : pool_(pool), setup_(std::move(setup)), work_(pool_, setup_) {}

  // The statement-at-a-time operations of earlier clients, served by a
  // tier started with --raw-statements only.
  TierReply ProcData(std::string_view body);
  TierReply QryData(std::string_view body);
  TierReply AcquireLease(std::string_view body);
  TierReply ReleaseLease(std::string_view body);

  // The tier's own work (remotetier/tier_work.h).
  TierReply Read(std::string_view body) { return work_.Read(body); }
  TierReply RunClass(std::string_view body) { return work_.RunClass(body); }
  TierReply RunClasses(std::string_view body) { return work_.RunClasses(body); }
  TierReply RunStopped(std::string_view body) { return work_.RunStopped(body); }

 private:
  // The checks of a statement-at-a-time request, before a pooled
  // connection is taken: served at all, size, form, signature, key, text.
  template <typename Work>
  TierReply ServeRaw(std::string_view body, RequestKind kind, Work&& work);

  ConnectionPool& pool_;
  const TierSetup setup_;
  TierWork work_;
};

}  // namespace tq::tier
