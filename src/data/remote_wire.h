#pragma once
// The remote mode's wire format, one place for the client and
// tq-remote-tier, so that both speak it alike: JSON in UTF-8 over POST, one
// request per operation. docs/dev/wire-protocol.md describes it for other clients.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/db_error.h"
#include "data/remote_object.h"
#include "data/result_set.h"
#include "data/class_month_key.h"

namespace tq::wire {

// Paths below the tier's address.
inline constexpr std::string_view kProcDataPath = "/proc_data";
inline constexpr std::string_view kQryDataPath = "/Qry_Data";
inline constexpr std::string_view kLeaseAcquirePath = "/lease/acquire";
inline constexpr std::string_view kLeaseReleasePath = "/lease/release";
inline constexpr std::string_view kHealthPath = "/health";
// The tier's own work, asked by name rather than as SQL: the named reads of
// start-up and the batch's checks, a class's whole run, a dry run.
inline constexpr std::string_view kReadPath = "/read";
inline constexpr std::string_view kRunClassPath = "/run_class";
inline constexpr std::string_view kRunClassesPath = "/run_classes";
// The classes a clerk's stop left, put on the run's record as stopped. A
// tier of an earlier version lacks it: the client's run goes on as before.
inline constexpr std::string_view kRunStoppedPath = "/run_stopped";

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
// The refusals of the tier's own work: a tier started without
// --raw-statements refuses the
// statement-at-a-time operations and the requests of protocol 1; the user
// lacks the right to the program; the request ID came with another request
// before; the time stamp is not within minutes of the tier's clock.
inline constexpr long kRawStatementsRefused = -20014;
inline constexpr long kNoProgramRight = -20015;
inline constexpr long kRequestIdReused = -20016;
inline constexpr long kStaleRequest = -20017;
// A query of a statement-at-a-time client that would answer more rows than
// a reply holds (kMostQueryRows).
inline constexpr long kTooManyRows = -20018;
// The client's own numbers: the tier could not be reached, its reply did
// not follow the format, or the call broke off before a reply came.
inline constexpr long kTierUnreachable = -20010;
inline constexpr long kMalformedReply = -20011;
inline constexpr long kCallBroken = -20012;
// The client's own: the tier lacks an operation of this version (an older
// tier): kTierTooOldNumber of data/remote_object.h, -20013.

// A query sent as a statement is answered with at most this many rows.
inline constexpr size_t kMostQueryRows = 100000;

// A request of named reads asks at most this many.
inline constexpr size_t kMostReadsPerRequest = 1000;

// How far a request's time stamp may lie from the tier's clock.
inline constexpr long long kRequestTimeWindowSeconds = 300;

// The kinds of failure by their names on the wire ("conflict", "time_out",
// "connection_lost", ...); a name this version does not know gives none.
const char* KindName(DbFailureKind kind);
std::optional<DbFailureKind> FailureKindNamed(std::string_view name);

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
std::string RunLeaseClaimText(const ClassMonthKey& key, const std::string& holder);
struct RunLeaseClaim {
  ClassMonthKey key;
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

// The health check's answer: the tier's version and what it can do beyond
// the statement-at-a-time operations ("capabilities": "read", "run_class",
// "run_classes"), for a balancer and the site's check (data/tier_health.h).
std::string HealthBody(std::string_view version);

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

// A request of the tier's own work (protocol 2) is sealed in an envelope
// that the tier checks over bytes before it reads any JSON: one head line
//   TQ-ENVELOPE/2 TIME REQUEST-ID BRANCH BODY-SHA256 HMAC
// then the operation's body (JSON). The HMAC-SHA256, under the key of the
// whole signing file (data/request_auth.h), which never travels, covers
// the method, the operation's path, the time stamp (seconds since 1970 on
// the client's clock), the request ID the client chose, the branch whose
// key signs ("-" for none: a read across branches) and the SHA-256 of the
// body, so that a request captured and sent later, sent to another
// operation, or changed by one byte is refused.
inline constexpr int kProtocolVersion = 2;
inline constexpr std::string_view kEnvelopeMark = "TQ-ENVELOPE/2";
inline constexpr std::string_view kNoBranch = "-";
// The head line is at most this long.
inline constexpr size_t kLongestEnvelopeHead = 256;

struct RequestStamp {
  std::string requestId;
  long long time = 0;
  // The branch the request is for, whose key may sign it; empty: none.
  std::string branch{};
};

// A branch code that can name a branch's key: 1 to 20 letters, digits or
// "_". A request for another branch is sent as for none.
bool IsEnvelopeBranch(std::string_view branch);

// The head line, the HMAC included, and the body behind it.
std::string SealedBody(std::string_view requestKey, std::string_view path, const RequestStamp& stamp,
                       std::string_view body);
// What the HMAC of an envelope covers, and the HMAC under a key.
std::string EnvelopeHmac(std::string_view requestKey, std::string_view path, const RequestStamp& stamp,
                         std::string_view bodySha256);

struct Envelope {
  RequestStamp stamp;
  std::string bodySha256;
  std::string hmac;
  std::string_view body;  // within the text read
};
// Whether a body begins as an envelope of this protocol does.
bool IsEnvelope(std::string_view sent);
// The head's form only, nothing verified. Throws WireFault.
Envelope ReadEnvelope(std::string_view sent);

// The earlier form (protocol 1), accepted by a tier started with
// --raw-statements only: JSON of the signed text (the ten-digit signature
// and the operation's JSON, which holds the request ID and the time stamp)
// and the HMAC of the path and the signed text.
struct AuthenticatedRequest {
  std::string signedText;
  std::string hmac;
};
std::string AuthenticatedRequestBody(const AuthenticatedRequest& request);
// Throws WireFault.
AuthenticatedRequest ReadAuthenticatedRequest(std::string_view body);
inline constexpr const char* kRequestIdField = "request_id";
inline constexpr const char* kTimeField = "time";
// The stamp of an operation's text of protocol 1. Throws WireFault.
RequestStamp ReadRequestStamp(std::string_view text);

// A named read: the tier builds its query from the name and the arguments
// with the core's own builders.
struct ReadAsked {
  std::string name;
  std::vector<std::string> arguments;
};
std::string ReadsBody(const std::vector<ReadAsked>& reads);
// Throws WireFault.
std::vector<ReadAsked> ReadReadsBody(std::string_view body);

// Each read's answer, in the order asked: its rows, or why it failed.
struct ReadAnswer {
  std::vector<DbRow> rows;
  std::optional<Failure> failure;
};
// With the branch whose key signed the request ("key_branch"), empty for
// the head office's.
std::string ReadsReplyBody(const std::vector<ReadAnswer>& answers, const std::string& keyBranch);
struct ReadsReply {
  std::vector<ReadAnswer> answers;
  std::optional<Failure> failure;  // the whole request was refused
  std::optional<std::string> keyBranch{};  // nullopt: a tier that does not say
};
// Throws WireFault.
ReadsReply ReadReadsReply(std::string_view body);

// The one way a failure the tier answered becomes a clerk's error, on
// every path of the client: with the tier's number, description and kind;
// a failure whose kind the tier did not tell (a tier of an earlier
// version) is a time-out by its number, a refusal by an http status of
// 4xx, and otherwise of no kind.
DbError ClerkErrorOf(const Failure& failure, int httpStatus, const std::string& statement);

}  // namespace tq::wire
