#pragma once
// The remote mode's wire format, one place for the client and
// tq-remote-tier, so that both speak it alike: JSON in UTF-8 over POST, one
// request per operation. The README describes it for other clients.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/db_error.h"
#include "data/remote_object.h"
#include "data/result_set.h"
#include "data/run_lock_key.h"

namespace tq::wire {

// Paths below the tier's address.
inline constexpr std::string_view kProcDataPath = "/proc_data";
inline constexpr std::string_view kQryDataPath = "/Qry_Data";
inline constexpr std::string_view kLeaseAcquirePath = "/lease/acquire";
inline constexpr std::string_view kLeaseReleasePath = "/lease/release";
inline constexpr std::string_view kHealthPath = "/health";

// A request body larger than this is refused before it is read.
inline constexpr size_t kMaxRequestBytes = size_t{1} << 20;

// The tier's own numbers: the request was refused before the database
// saw it, or the tier failed.
inline constexpr long kMalformedRequest = -20001;
inline constexpr long kSignatureMismatch = -20002;
inline constexpr long kKeyMismatch = -20003;
inline constexpr long kSeveralStatements = -20004;
inline constexpr long kRequestTooLarge = -20005;
inline constexpr long kNotADataStatement = -20006;
inline constexpr long kRunLeaseLost = -20007;
inline constexpr long kTierFault = -20008;
inline constexpr long kStatefulStatement = -20009;
// The client's own numbers: the tier could not be reached, its reply did
// not follow the format, or the call broke off before a reply came.
inline constexpr long kTierUnreachable = -20010;
inline constexpr long kMalformedReply = -20011;
inline constexpr long kCallBroken = -20012;

// A request or a reply that does not follow the format.
class WireFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What every request carries: the signed text (a statement, a lease claim
// or a lease id), the connection key when the client has one, and, with a
// statement, the run lease the client holds.
struct SignedRequest {
  std::string signedText;
  std::optional<std::string> connectionKey;
  std::optional<HeldRunLease> lease;
};

std::string RequestBody(const SignedRequest& request);
// Throws WireFault.
SignedRequest ReadRequest(std::string_view body);

// The text a lease request signs: branch, class, fee month and holder,
// joined by tabs. Throws WireFault when one of them holds a tab or a line end.
std::string RunLeaseClaimText(const RunLockKey& key, const std::string& holder);
struct RunLeaseClaim {
  RunLockKey key;
  std::string holder;
};
std::optional<RunLeaseClaim> ReadRunLeaseClaim(std::string_view text);

// A lease id as the tier makes them: 32 lower-case hexadecimal digits.
bool IsLeaseId(std::string_view text);

// The tier's answer that something failed: a refusal, a database error, a
// time-out (kRemoteTimeoutNumber), with the kind of failure the tier told
// (the field "kind"; a tier of an earlier version tells none, and the
// client then goes by the number and the http status).
struct Failure {
  long number = 0;
  std::string description;
  std::optional<DbFailureKind> kind{};
};

struct ExecutionReply {
  bool carriedOut = false;
  std::optional<Failure> failure;
};
struct QueryReply {
  std::vector<DbRow> rows;
  std::optional<Failure> failure;
};
struct LeaseReply {
  RunLease lease;
  long long leaseUntil = 0;  // seconds since 1970 on the database's clock
  std::optional<Failure> failure;
};
struct ReleaseReply {
  bool released = false;
  std::optional<Failure> failure;
};

std::string FailureBody(const Failure& failure);
std::string ExecutionReplyBody(bool carriedOut);
// With a database error: not carried out, and why.
std::string ExecutionFailureBody(const Failure& failure);
std::string QueryReplyBody(const std::vector<DbRow>& rows);
std::string LeaseReplyBody(const RunLease& lease, long long leaseUntil);
std::string ReleaseReplyBody(bool released);

// Each throws WireFault for a body that does not follow the format.
ExecutionReply ReadExecutionReply(std::string_view body);
QueryReply ReadQueryReply(std::string_view body);
LeaseReply ReadLeaseReply(std::string_view body);
ReleaseReply ReadReleaseReply(std::string_view body);

}  // namespace tq::wire
