/*
 * Serves the statement-at-a-time operations and their leases, and defines the failure replies that
 * the Serve guard uses. Each operation here hands its work to ServeRaw, which checks and verifies
 * the request before Serve takes a pooled connection and runs the work on it. Refusals travel as
 * RequestRefused and database errors as DbError, and Serve turns both into replies, so the
 * operations hold little but their successful path.
 */
#include "remotetier/tier_service.h"

#include <utility>

#include "data/db_error.h"
#include "data/http_status.h"
#include "data/remote_wire.h"
#include "data/run_lock.h"
#include "feerun/run_record.h"
#include "remotetier/request_checks.h"
#include "remotetier/run_leases.h"

namespace tq::tier {
namespace {

// The text tells the client that the statement was not carried out, so this may be answered only
// before the statement goes to the database.
const wire::Failure kLeaseLost{wire::kRunLeaseLost,
                               "本班級本月的執行租約已失效（逾時或已由其他轉檔取得），指令未執行",
                               DbFailureKind::Refused};

// The checks of the text that come after its signature.
void CheckText(RequestKind kind, const std::string& text) {
  // There is no default case: a kind added to RequestKind without a case here would pass with its
  // text unchecked.
  switch (kind) {
    case RequestKind::Execution:
    case RequestKind::Query:
      CheckOneDataStatement(text);
      return;
    case RequestKind::LeaseClaim:
      // The claim is read only to see that it can be; AcquireLease reads the same text again and
      // relies on this test.
      if (!wire::ReadRunLeaseClaim(text)) {
        throw RequestRefused(http::kBadRequest, {wire::kMalformedRequest, "租約要求格式不正確", DbFailureKind::Refused});
      }
      return;
    case RequestKind::LeaseId:
      if (!wire::IsLeaseId(text)) {
        throw RequestRefused(http::kBadRequest, {wire::kMalformedRequest, "租約代號格式不正確", DbFailureKind::Refused});
      }
      return;
  }
}

// What the opening step hands to the work: the decoded request, for its lease, and the text whose
// signature was verified.
struct RawRequest {
  wire::SignedRequest request;
  std::string text;
};

}  // namespace

wire::Failure TierFailureOf(const DbError& error, int timeoutSeconds) {
  // A statement past the time-out, or one that waited that long for another
  // writer (SQLite, whose wait the pool sets to the time-out), with the
  // system's time-out number; every other with the database's own number
  // and the driver's kind.
  if (error.Kind() == DbFailureKind::TimeOut || error.Kind() == DbFailureKind::Busy) {
    // A Busy error is given the kind TimeOut too, so OutcomeOf logs both as "time-out"; the
    // driver's own description stays in the parentheses.
    return {kRemoteTimeoutNumber,
            "指令執行超過 " + std::to_string(timeoutSeconds) + " 秒，已取消（" + error.Description() + "）",
            DbFailureKind::TimeOut};
  }
  return {error.Number(), error.Description(), error.Kind()};
}

// The http status and the failure are independent: Serve sends a database error with kOk, and the
// client learns of it from the body.
TierReply ReplyOf(ReplyShape shape, int status, const wire::Failure& failure, std::string outcome) {
  return {status, shape == ReplyShape::Execution ? wire::ExecutionFailureBody(failure) : wire::FailureBody(failure),
          std::move(outcome)};
}

std::string OutcomeOf(const wire::Failure& failure) {
  if (failure.kind == DbFailureKind::TimeOut) return "time-out";
  return "error " + std::to_string(failure.number);
}

// Serve handles DbError only around the work, so one thrown while a connection is taken would miss
// that handler; as a RequestRefused it is answered with its own status and failure.
ConnectionPool::Borrowed TakeConnection(ConnectionPool& pool, int timeoutSeconds) {
  try {
    return pool.Take();
  } catch (const DbError& error) {
    throw RequestRefused(http::kUnavailable, TierFailureOf(error, timeoutSeconds));
  }
}

template <typename Work>
TierReply TierService::ServeRaw(std::string_view body, RequestKind kind, Work&& work) {
  // Only an execution's failure must also say that the statement was not carried out.
  const ReplyShape shape = kind == RequestKind::Execution ? ReplyShape::Execution : ReplyShape::Plain;
  return Serve(
      pool_, setup_, shape,
      [&] {
        if (!setup_.rawStatements) {
          // Nothing of the request is read: no client's SQL reaches the database.
          throw RequestRefused(http::kForbidden,
                               {wire::kRawStatementsRefused,
                                "本遠端服務不執行逐筆送出的指令（未以 --raw-statements 啟動）；請更新本程式後再使用",
                                DbFailureKind::Refused});
        }
        RawRequest raw{ReadCheckedRequest(body), {}};
        // The signature is verified before CheckText looks at the content, so a text with a bad
        // signature is never judged for its form. Only setup_.signing is passed here, not the
        // branches' own files.
        raw.text = VerifiedText(raw.request, setup_.signing);
        CheckText(kind, raw.text);
        return raw;
      },
      [&](const RawRequest& raw, ConnectionPool::Borrowed& connection) -> TierReply {
        return work(raw.request, raw.text, connection);
      });
}

TierReply TierService::ProcData(std::string_view body) {
  return ServeRaw(body, RequestKind::Execution,
                  [&](const wire::SignedRequest& request, const std::string& statement,
                      ConnectionPool::Borrowed& connection) -> TierReply {
                    // A request without a lease skips this test. With one, the lease is kept
                    // before the statement runs, on the same connection, so that a run that lost
                    // its lease changes nothing more.
                    if (request.lease && !KeepRunLease(*connection, *request.lease, setup_.leaseSeconds)) {
                      return ReplyOf(ReplyShape::Execution, http::kConflict, kLeaseLost, "lease lost");
                    }
                    connection->Execute(statement);
                    // Execute reports failure by throwing, so reaching this line means that the
                    // statement went through.
                    return {http::kOk, wire::ExecutionReplyBody(true), "ok"};
                  });
}

TierReply TierService::QryData(std::string_view body) {
  return ServeRaw(body, RequestKind::Query,
                  [&](const wire::SignedRequest& request, const std::string& query,
                      ConnectionPool::Borrowed& connection) -> TierReply {
                    if (request.lease && !KeepRunLease(*connection, *request.lease, setup_.leaseSeconds)) {
                      return ReplyOf(ReplyShape::Plain, http::kConflict, kLeaseLost, "lease lost");
                    }
                    // One row more than the limit is asked for, to tell a full result from one too
                    // large without fetching the rest: at a limit of 3, three rows are answered,
                    // and a fourth means refusal.
                    const ResultSet rows = connection->QueryAtMost(query, wire::kMostQueryRows + 1);
                    if (rows.Rows().size() > wire::kMostQueryRows) {
                      const wire::Failure tooMany{wire::kTooManyRows,
                                                  "查詢結果超過 " + std::to_string(wire::kMostQueryRows) +
                                                      " 筆，遠端服務不予回覆；請縮小查詢的範圍",
                                                  DbFailureKind::Refused};
                      // Sent with kOk as a database error is: the refusal stands in the body, and
                      // none of the rows are returned.
                      return ReplyOf(ReplyShape::Plain, http::kOk, tooMany, OutcomeOf(tooMany));
                    }
                    return {http::kOk, wire::QueryReplyBody(rows.Rows()), "ok " + std::to_string(rows.RecordCount())};
                  });
}

TierReply TierService::AcquireLease(std::string_view body) {
  return ServeRaw(body, RequestKind::LeaseClaim,
                  [&](const wire::SignedRequest&, const std::string& claimText,
                      ConnectionPool::Borrowed& connection) -> TierReply {
                    // The program's tables, the run record's among them, before
                    // the first lease: a remote client's statements may not make them.
                    work_.EnsureRunTables(*connection);
                    // The optional is dereferenced without a test because CheckText has already
                    // refused a text that cannot be read as a claim.
                    const LeaseAnswer answer =
                        TakeRunLease(*connection, *wire::ReadRunLeaseClaim(claimText), setup_.leaseSeconds);
                    // A claim that was not granted is an ordinary answer, not a failure: the
                    // status is kOk either way, and the body carries the lease's state.
                    return {http::kOk, wire::LeaseReplyBody(answer.lease, answer.leaseUntil),
                            answer.lease.granted ? "granted" : "held by another run"};
                  });
}

TierReply TierService::ReleaseLease(std::string_view body) {
  return ServeRaw(body, RequestKind::LeaseId,
                  [&](const wire::SignedRequest&, const std::string& leaseId,
                      ConnectionPool::Borrowed& connection) -> TierReply {
                    // The reply says released whenever this call returns; only an exception from
                    // it leads to another answer.
                    FreeRunLease(*connection, leaseId);
                    return {http::kOk, wire::ReleaseReplyBody(true), "released"};
                  });
}

}  // namespace tq::tier
