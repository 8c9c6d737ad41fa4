#include "remotetier/run_leases.h"

#include <openssl/rand.h>

#include <array>
#include <optional>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "data/db_error.h"
#include "feerun/class_run_lock.h"

namespace tq::tier {
namespace {

std::string Quoted(const std::string& value) { return "'" + PasteText(value) + "'"; }

std::string KeyCondition(const RunLockKey& key) {
  return " WHERE BRANCH = " + Quoted(key.branch) + " AND CLASS_NO = " + Quoted(key.classNo) +
         " AND FEE_YM = " + Quoted(key.feeYm);
}

std::string NewLeaseId() {
  std::array<unsigned char, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw DbError(wire::kTierFault, "遠端服務無法產生租約代號", std::string());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char byte : random) {
    id += kHex[byte >> 4];
    id += kHex[byte & 0x0f];
  }
  return id;
}

struct LeaseRow {
  std::string leaseId;
  long long until = 0;
  long long now = 0;
};

std::optional<LeaseRow> ReadLeaseRow(Connection& connection, const RunLockKey& key) {
  const ResultSet rows = connection.Query("SELECT LEASE_ID, LEASE_UNTIL, " + DatabaseNow(connection.Dialect()) +
                                          " FROM TQ_RUN_LOCK" + KeyCondition(key));
  if (rows.Eof()) return std::nullopt;
  return LeaseRow{TrimText(rows.Value(0).value_or("")), ReadWholeNumber(rows.Value(1).value_or("0")),
                  ReadWholeNumber(rows.Value(2).value_or("0"))};
}

LeaseAnswer Refused(const std::string& holder) {
  LeaseAnswer answer;
  answer.lease.holder = holder;
  return answer;
}

LeaseAnswer TryTake(Connection& connection, const wire::RunLeaseClaim& claim, int leaseSeconds) {
  // A direct run of the class holds the named lock for its whole class.
  const NamedClassLock named(connection, claim.key);
  if (!named.Held()) {
    const std::optional<RunLockRow> row = ReadRunLockRow(connection, claim.key);
    return Refused(row ? row->holder : std::string());
  }
  Transaction unit(&connection);
  const std::optional<RunLockRow> row = ReadRunLockRow(connection, claim.key);
  if (row && row->liveLease) return Refused(row->holder);
  const std::string leaseId = NewLeaseId();
  connection.Execute(RunLockRowClaim(
      {.key = claim.key, .holder = claim.holder, .leaseId = leaseId, .leaseSeconds = leaseSeconds},
      connection.Dialect()));
  const std::optional<LeaseRow> taken = ReadLeaseRow(connection, claim.key);
  unit.Commit();
  LeaseAnswer answer;
  answer.lease.granted = true;
  answer.lease.leaseId = leaseId;
  answer.leaseUntil = taken ? taken->until : 0;
  return answer;
}

}  // namespace

LeaseAnswer TakeRunLease(Connection& connection, const wire::RunLeaseClaim& claim, int leaseSeconds) {
  try {
    return TryTake(connection, claim, leaseSeconds);
  } catch (const DbError& error) {
    if (error.Kind() != DbFailureKind::Conflict) throw;
  }
  // Another node's run committed the class's row first: look once more.
  try {
    return TryTake(connection, claim, leaseSeconds);
  } catch (const DbError& error) {
    if (error.Kind() != DbFailureKind::Conflict) throw;
    return Refused(std::string());
  }
}

void FreeRunLease(Connection& connection, const std::string& leaseId) {
  connection.Execute("UPDATE TQ_RUN_LOCK SET LEASE_ID = '', LEASE_UNTIL = 0 WHERE LEASE_ID = " + Quoted(leaseId));
}

bool KeepRunLease(Connection& connection, const HeldRunLease& lease, int leaseSeconds) {
  std::optional<LeaseRow> row = ReadLeaseRow(connection, lease.key);
  if (!row || row->leaseId != lease.leaseId) return false;
  if (row->until - row->now >= leaseSeconds / 2) return true;
  // Renewed only while the row still names this lease: a run that took
  // the class meanwhile has changed its id.
  connection.Execute("UPDATE TQ_RUN_LOCK SET LEASE_UNTIL = " + DatabaseNow(connection.Dialect()) + " + " +
                     std::to_string(leaseSeconds) + KeyCondition(lease.key) +
                     " AND LEASE_ID = " + Quoted(lease.leaseId));
  row = ReadLeaseRow(connection, lease.key);
  return row && row->leaseId == lease.leaseId && row->until > row->now;
}

}  // namespace tq::tier
