#include "remotetier/run_leases.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "data/db_error.h"
#include "data/request_auth.h"
#include "data/run_lock.h"

namespace tq::tier {
namespace {

constexpr auto kConflictPatience = std::chrono::seconds(5);

LeaseAnswer Refused(const std::string& holder) {
  LeaseAnswer answer;
  answer.lease.holder = holder;
  return answer;
}

LeaseAnswer TryTake(Connection& connection, const wire::RunLeaseClaim& claim, int leaseSeconds) {
  // A direct run of the class holds the named lock for its whole class.
  const NamedClassLock named(connection, claim.key);
  if (!named.Held()) return Refused(RunLockHolder(connection, claim.key));
  MakeRunLockRow(connection, claim.key);
  Transaction unit(connection);
  const std::string leaseId = NewRequestId();  // ids of the same make
  if (const std::optional<std::string> holder = ClaimRunLockRowUnlessLeased(
          connection, {.key = claim.key, .holder = claim.holder, .leaseId = leaseId, .leaseSeconds = leaseSeconds})) {
    return Refused(*holder);
  }
  const std::optional<RunLockRow> taken = ReadRunLockRow(connection, claim.key);
  unit.Commit();
  LeaseAnswer answer;
  answer.lease.granted = true;
  answer.lease.leaseId = leaseId;
  answer.leaseUntil = taken ? taken->leaseUntil : 0;
  return answer;
}

}  // namespace

LeaseAnswer TakeRunLease(Connection& connection, const wire::RunLeaseClaim& claim, int leaseSeconds) {
  // A deadlock, a lock wait or another node's claim committed first is no
  // sign of a holder: the claim is tried again after a short random pause,
  // for a few seconds, and a conflict that outlasts them is raised as the
  // database's error rather than told as a run that holds the class.
  const auto giveUp = std::chrono::steady_clock::now() + kConflictPatience;
  std::minstd_rand pauses(std::random_device{}());
  for (int attempt = 1;; ++attempt) {
    try {
      return TryTake(connection, claim, leaseSeconds);
    } catch (const DbError& error) {
      if (error.Kind() != DbFailureKind::Conflict || std::chrono::steady_clock::now() >= giveUp) throw;
    }
    const int ceiling = std::min(20 * attempt, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + pauses() % ceiling));
  }
}

void FreeRunLease(Connection& connection, const std::string& leaseId) { ExecuteBound(connection, RunLeaseFree(leaseId)); }

bool KeepRunLease(Connection& connection, const HeldRunLease& lease, int leaseSeconds) {
  std::optional<RunLockRow> row = ReadRunLockRow(connection, lease.key);
  if (!row || row->leaseId != lease.leaseId) return false;
  if (row->leaseUntil - row->now >= leaseSeconds / 2) return true;
  // Renewed only while the row still names this lease: a run that took
  // the class meanwhile has changed its id.
  ExecuteBound(connection, RunLeaseRenewal(lease.key, lease.leaseId, leaseSeconds, connection.Dialect()));
  row = ReadRunLockRow(connection, lease.key);
  return row && row->leaseId == lease.leaseId && row->leaseUntil > row->now;
}

}  // namespace tq::tier
