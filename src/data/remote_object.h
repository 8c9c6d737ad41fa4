#pragma once
// The seam to the remote business object of the remote mode. The http
// client of the remote tier (data/remote_client.h) plugs in here when no
// other factory is set; the tests may plug in a stand-in.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/db_error.h"
#include "data/result_set.h"
#include "data/class_month_key.h"

namespace tq {

// The number by which the remote tier reports a time-out (80040E31).
inline constexpr long kRemoteTimeoutNumber = -2147217871L;

// The number by which a client tells that the tier lacks an operation of
// this version, and what a clerk is told then.
inline constexpr long kTierTooOldNumber = -20013L;
inline constexpr std::string_view kTierTooOldText = "遠端服務版本過舊，請先更新";

// The tier could not be reached at all, so nothing was sent: raised to the
// caller of every operation, as a failure to create the data objects is.
class RemoteTierUnreachable : public DbError {
 public:
  RemoteTierUnreachable(long number, std::string description, std::string statement)
      : DbError(number, std::move(description), std::move(statement), DbFailureKind::ConnectionLost) {}
};

// The tier was reached but answered that it could not take the request on
// now (busy, stopping, its database out of reach): run none of it.
class RemoteTierBusy : public RemoteTierUnreachable {
 public:
  using RemoteTierUnreachable::RemoteTierUnreachable;
};

// The run lease a client holds on one class and month; every statement it
// sends meanwhile carries it, so that the tier renews it.
struct HeldRunLease {
  ClassMonthKey key;
  std::string leaseId;
};

class RemoteObject {
 public:
  // What a tier that offers no run leases answers.
  static constexpr std::string_view kNoLeases = "遠端服務不提供執行租約";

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
    throw DbError(-1, std::string(kNoLeases), signedClaim);
  }
  // Frees a lease by its signed id. Throws DbError when the call fails.
  virtual void ReleaseRunLease(const std::string& signedLeaseId, const std::optional<std::string>& connectionKey) {
    (void)connectionKey;
    throw DbError(-1, std::string(kNoLeases), signedLeaseId);
  }

  // Posts a request of the tier's own work (an envelope, wire::SealedBody)
  // to the operation's path and gives the body of a reply of success. A
  // reply of failure is raised as the clerk's error (wire::ClerkErrorOf);
  // DbError kTierTooOldNumber when the tier lacks the operation, and what
  // the other operations throw when the call fails; `signedText` is the
  // error's statement.
  virtual std::string Call(std::string_view path, const std::string& body, const std::string& signedText) {
    (void)body;
    throw DbError(kTierTooOldNumber, std::string(kTierTooOldText) + "（沒有 " + std::string(path) + " 這項功能）",
                  signedText);
  }
};

// Creates the remote object for a server address; throws DbError when the
// tier cannot be reached.
using RemoteObjectFactory = std::function<std::unique_ptr<RemoteObject>(const std::string& serverAddress)>;

}  // namespace tq
