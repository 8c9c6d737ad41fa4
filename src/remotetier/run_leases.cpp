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

LeaseAnswer Granted(const std::string& leaseId, const RunLockRow& taken) {
  LeaseAnswer answer;
  answer.lease.granted = true;
  answer.lease.leaseId = leaseId;
  answer.leaseUntil = taken.leaseUntil;
  return answer;
}

// SQLite: the file takes one writer at a time, so the claim is read and
// written in one unit of work.
LeaseAnswer TryTakeInUnit(Connection& connection, const RunLockClaim& claim) {
  Transaction unit(connection);
  if (const std::optional<std::string> holder = ClaimRunLockRowUnlessLeased(connection, claim)) {
    return Refused(*holder);
  }
  const std::optional<RunLockRow> taken = ReadRunLockRow(connection, claim.key);
  unit.Commit();
  return Granted(claim.leaseId, taken.value_or(RunLockRow{}));
}

// MariaDB: the claim is one statement on its own, and what it left is read
// back afterwards; on a cluster node that read first waits until the node
// has applied what the other nodes committed, so a claim of another node
// that won is seen rather than this one's.
LeaseAnswer TryTakeAlone(Connection& connection, const RunLockClaim& claim) {
  ExecuteBound(connection, RunLeaseClaim(claim));
  const std::optional<RunLockRow> row = ReadRunLockRow(connection, claim.key);
  if (row && row->leaseId == claim.leaseId) return Granted(claim.leaseId, *row);
  if (row && row->liveLease) return Refused(row->holder);
  // Neither this lease nor a live one: the row changed between the claim
  // and the read (a lease freed or run out). Tried again like a conflict.
  throw DbError(-1, "執行租約的取得與另一個轉檔同時發生，請稍後再試", RunLeaseClaim(claim).text,
                DbFailureKind::Conflict);
}

LeaseAnswer TryTake(Connection& connection, const wire::RunLeaseClaim& claim, int leaseSeconds) {
  // A direct run of the class holds the named lock for its whole class.
  const NamedClassLock named(connection, claim.key);
  if (!named.Held()) return Refused(RunLockHolder(connection, claim.key));
  MakeRunLockRow(connection, claim.key);
  const RunLockClaim lease{
      .key = claim.key, .holder = claim.holder, .leaseId = NewRequestId(), .leaseSeconds = leaseSeconds};
  return connection.Dialect() == SqlDialect::MariaDB ? TryTakeAlone(connection, lease)
                                                     : TryTakeInUnit(connection, lease);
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
