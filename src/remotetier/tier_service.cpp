#include "remotetier/tier_service.h"

#include "data/db_error.h"
#include "data/remote_wire.h"
#include "data/run_lock.h"
#include "feerun/run_record.h"
#include "remotetier/request_checks.h"
#include "remotetier/run_leases.h"

namespace tq::tier {
namespace {

constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kConflict = 409;
constexpr int kFault = 500;
constexpr int kUnavailable = 503;

std::string OutcomeOf(const wire::Failure& failure) {
  if (failure.kind == DbFailureKind::TimeOut) return "time-out";
  return "error " + std::to_string(failure.number);
}

const wire::Failure kLeaseLost{wire::kRunLeaseLost,
                               "本班級本月的執行租約已失效（逾時或已由其他轉檔取得），指令未執行",
                               DbFailureKind::Refused};

// The checks of the text that come after its signature.
void CheckText(RequestKind kind, const std::string& text) {
  switch (kind) {
    case RequestKind::Execution:
    case RequestKind::Query:
      CheckOneDataStatement(text);
      return;
    case RequestKind::LeaseClaim:
      if (!wire::ReadRunLeaseClaim(text)) {
        throw RequestRefused(kBadRequest, {wire::kMalformedRequest, "租約要求格式不正確", DbFailureKind::Refused});
      }
      return;
    case RequestKind::LeaseId:
      if (!wire::IsLeaseId(text)) {
        throw RequestRefused(kBadRequest, {wire::kMalformedRequest, "租約代號格式不正確", DbFailureKind::Refused});
      }
      return;
  }
}

// A statement's failure also says that it was not carried out.
std::string FailureBodyOf(RequestKind kind, const wire::Failure& failure) {
  return kind == RequestKind::Execution ? wire::ExecutionFailureBody(failure) : wire::FailureBody(failure);
}

}  // namespace

// A database error as the client is told it: a statement past the time-out,
// or one that waited that long for another writer (SQLite, whose wait the
// pool sets to the time-out), with the system's time-out number; every
// other with the database's own number and the driver's kind.
wire::Failure TierFailureOf(const DbError& error, int timeoutSeconds) {
  if (error.Kind() == DbFailureKind::TimeOut || error.Kind() == DbFailureKind::Busy) {
    return {kRemoteTimeoutNumber,
            "指令執行超過 " + std::to_string(timeoutSeconds) + " 秒，已取消（" + error.Description() + "）",
            DbFailureKind::TimeOut};
  }
  return {error.Number(), error.Description(), error.Kind()};
}

template <typename Work>
TierReply TierService::Guarded(std::string_view body, RequestKind kind, Work&& work) {
  if (!setup_.rawStatements) {
    // Nothing of the request is read: no client's SQL reaches the database.
    const wire::Failure refused{wire::kRawStatementsRefused,
                                "本遠端服務不執行逐筆送出的指令（未以 --raw-statements 啟動）；請更新本程式後再使用",
                                DbFailureKind::Refused};
    return {kForbidden, FailureBodyOf(kind, refused), "refused " + std::to_string(refused.number)};
  }
  try {
    const wire::SignedRequest request = ReadCheckedRequest(body);
    const std::string text = VerifiedText(request, setup_.signing);
    CheckText(kind, text);
    ConnectionPool::Borrowed connection = [&] {
      try {
        return pool_.Take();
      } catch (const DbError& error) {
        throw RequestRefused(kUnavailable, {error.Number(), error.Description(), error.Kind()});
      }
    }();
    try {
      return work(request, text, connection);
    } catch (const DbError& error) {
      // A connection that met an error may hold anything: it is not reused.
      connection.Discard();
      if (connection.Interrupted()) {
        // Cancelled as a time-out is: not carried out, to be sent again.
        const wire::Failure stopped{kRemoteTimeoutNumber,
                                    "遠端服務停止中，執行中的指令已取消（" + error.Description() + "）",
                                    DbFailureKind::TimeOut};
        return {kOk, FailureBodyOf(kind, stopped), "interrupted"};
      }
      const wire::Failure failure = TierFailureOf(error, setup_.statementTimeoutSeconds);
      return {kOk, FailureBodyOf(kind, failure), OutcomeOf(failure)};
    }
  } catch (const RequestRefused& refused) {
    return {refused.HttpStatus(), FailureBodyOf(kind, refused.Failure()),
            "refused " + std::to_string(refused.Failure().number)};
  } catch (const std::exception&) {
    return {kFault, FailureBodyOf(kind, {wire::kTierFault, "遠端服務內部錯誤", DbFailureKind::Other}), "fault"};
  }
}

TierReply TierService::ProcData(std::string_view body) {
  return Guarded(body, RequestKind::Execution,
                 [&](const wire::SignedRequest& request, const std::string& statement,
                     ConnectionPool::Borrowed& connection) -> TierReply {
                   if (request.lease && !KeepRunLease(*connection, *request.lease, setup_.leaseSeconds)) {
                     return {kConflict, wire::ExecutionFailureBody(kLeaseLost), "lease lost"};
                   }
                   connection->Execute(statement);
                   return {kOk, wire::ExecutionReplyBody(true), "ok"};
                 });
}

TierReply TierService::QryData(std::string_view body) {
  return Guarded(body, RequestKind::Query,
                 [&](const wire::SignedRequest& request, const std::string& query,
                     ConnectionPool::Borrowed& connection) -> TierReply {
                   if (request.lease && !KeepRunLease(*connection, *request.lease, setup_.leaseSeconds)) {
                     return {kConflict, wire::FailureBody(kLeaseLost), "lease lost"};
                   }
                   const ResultSet rows = connection->Query(query);
                   return {kOk, wire::QueryReplyBody(rows.Rows()), "ok " + std::to_string(rows.RecordCount())};
                 });
}

TierReply TierService::AcquireLease(std::string_view body) {
  return Guarded(body, RequestKind::LeaseClaim,
                 [&](const wire::SignedRequest&, const std::string& claimText,
                     ConnectionPool::Borrowed& connection) -> TierReply {
                   // The program's tables, the run record's among them, before
                   // the first lease: a remote client's statements may not make them.
                   if (!runTablesMade_) {
                     EnsureRunTables(*connection);
                     runTablesMade_ = true;
                   }
                   const LeaseAnswer answer =
                       TakeRunLease(*connection, *wire::ReadRunLeaseClaim(claimText), setup_.leaseSeconds);
                   return {kOk, wire::LeaseReplyBody(answer.lease, answer.leaseUntil),
                           answer.lease.granted ? "granted" : "held by another run"};
                 });
}

TierReply TierService::ReleaseLease(std::string_view body) {
  return Guarded(body, RequestKind::LeaseId,
                 [&](const wire::SignedRequest&, const std::string& leaseId,
                     ConnectionPool::Borrowed& connection) -> TierReply {
                   FreeRunLease(*connection, leaseId);
                   return {kOk, wire::ReleaseReplyBody(true), "released"};
                 });
}

}  // namespace tq::tier
