#pragma once
// The seam to the remote business object of the remote mode. The http
// client of the remote tier (data/remote_client.h) plugs in here when no
// other factory is set; the tests may plug in a stand-in.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/db_error.h"
#include "data/result_set.h"
#include "data/run_lock_key.h"

namespace tq {

// A failure of a remote call: the tier's error number and description.
struct RemoteCallError {
  long number = 0;
  std::string description;
};

// The number by which the remote tier reports a time-out (80040E31).
inline constexpr long kRemoteTimeoutNumber = -2147217871L;

// The tier could not be reached at all, so nothing was sent: raised to the
// caller of every operation, as a failure to create the data objects is.
class RemoteTierUnreachable : public DbError {
 public:
  RemoteTierUnreachable(long number, std::string description, std::string statement)
      : DbError(number, std::move(description), std::move(statement), DbFailureKind::ConnectionLost) {}
};

// The run lease a client holds on one class and month; every statement it
// sends meanwhile carries it, so that the tier renews it.
struct HeldRunLease {
  RunLockKey key;
  std::string leaseId;
};

class RemoteObject {
 public:
  virtual ~RemoteObject() = default;
  // Carries out a signed statement; true when it was carried out. Throws
  // DbError with the tier's number and description on a failed call.
  virtual bool proc_data(const std::string& signedStatement, const std::optional<std::string>& connectionKey) = 0;
  // Runs a signed query. Throws DbError on a failed call.
  virtual ResultSet Qry_Data(const std::string& signedStatement, const std::optional<std::string>& connectionKey) = 0;

  // The lease that the next calls carry; none by default.
  virtual void CarryRunLease(const std::optional<HeldRunLease>& /*lease*/) {}
  // Asks for the run lease of a class and month with a signed claim
  // (RunLeaseClaimText). Throws DbError when the tier offers no leases or
  // the call fails.
  virtual RunLease AcquireRunLease(const std::string& signedClaim, const std::optional<std::string>& connectionKey) {
    (void)connectionKey;
    throw DbError(-1, "遠端服務不提供執行租約", signedClaim);
  }
  // Frees a lease by its signed id. Throws DbError when the call fails.
  virtual void ReleaseRunLease(const std::string& signedLeaseId, const std::optional<std::string>& connectionKey) {
    (void)connectionKey;
    throw DbError(-1, "遠端服務不提供執行租約", signedLeaseId);
  }
};

// Creates the remote object for a server address; throws DbError when the
// tier cannot be reached.
using RemoteObjectFactory = std::function<std::unique_ptr<RemoteObject>(const std::string& serverAddress)>;

}  // namespace tq
