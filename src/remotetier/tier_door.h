#pragma once
// What every operation of the tier shares at its door: the settings, the
// reply, the one function that makes a failure the operation's reply, and
// the one guard that serves an operation: its request checked and decoded,
// a pooled connection taken, its work done, whatever fails answered.
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "data/db_error.h"
#include "data/http_status.h"
#include "data/remote_object.h"
#include "data/remote_wire.h"
#include "data/statement_signing.h"
#include "remotetier/connection_pool.h"
#include "remotetier/request_checks.h"

namespace tq::tier {

struct TierSetup {
  // The head office's signing file (--signing-file), accepted for every
  // branch.
  SigningFile signing;
  // --branch-keys: each branch's own signing file by its code, accepted for
  // that branch alone.
  std::map<std::string, SigningFile> branchSigning{};
  int statementTimeoutSeconds = 30;
  int leaseSeconds = 120;
  // Unless the tier was started with --raw-statements, the
  // statement-at-a-time operations (and their leases) are refused, so that
  // no client's SQL reaches the database, and so are the requests of the
  // earlier envelope.
  bool rawStatements = false;
  // What the --connect string says of the classes the tier runs
  // (ConflictWait=SECONDS, ClassesAtOnce=N), as connect.TXT says it for a
  // direct run; none: the run's defaults.
  std::optional<std::chrono::milliseconds> conflictWait{};
  std::optional<int> classesAtOnce{};
};

// The http status, the body, and the outcome for the request's log line,
// which names numbers but never a statement's values or the key.
struct TierReply {
  int status = http::kOk;
  std::string body;
  std::string outcome;
};

// A statement's failure also says that it was not carried out.
enum class ReplyShape { Plain, Execution };

// A database error as the client is told it: a statement past the
// time-out, or one that waited that long for another writer, with the
// system's time-out number; every other with its own number and kind.
wire::Failure TierFailureOf(const DbError& error, int timeoutSeconds);

// The one way a failure becomes the operation's reply.
TierReply ReplyOf(ReplyShape shape, int status, const wire::Failure& failure, std::string outcome);

// "error -N", or "time-out", for the log line.
std::string OutcomeOf(const wire::Failure& failure);

// A connection of the pool; a pool that has none to give refuses the
// request (503), nothing done.
ConnectionPool::Borrowed TakeConnection(ConnectionPool& pool, int timeoutSeconds);

// The one guard of every operation: `open` checks and decodes the request
// (throwing RequestRefused) before anything else; then a pooled connection
// is taken and `work(request, connection)` runs on it. A refusal, a
// database error and a fault of the tier are answered by ReplyOf; a
// connection that met a database error is not reused.
template <typename Open, typename Work>
TierReply Serve(ConnectionPool& pool, const TierSetup& setup, ReplyShape shape, Open&& open, Work&& work) {
  try {
    auto request = open();
    ConnectionPool::Borrowed connection = TakeConnection(pool, setup.statementTimeoutSeconds);
    try {
      return work(request, connection);
    } catch (const DbError& error) {
      connection.Discard();
      if (connection.Interrupted()) {
        // Cancelled as a time-out is: not carried out, to be sent again.
        const wire::Failure stopped{kRemoteTimeoutNumber,
                                    "遠端服務停止中，執行中的指令已取消（" + error.Description() + "）",
                                    DbFailureKind::TimeOut};
        return ReplyOf(shape, http::kOk, stopped, "interrupted");
      }
      const wire::Failure failure = TierFailureOf(error, setup.statementTimeoutSeconds);
      return ReplyOf(shape, http::kOk, failure, OutcomeOf(failure));
    }
  } catch (const RequestRefused& refused) {
    return ReplyOf(shape, refused.HttpStatus(), refused.Failure(),
                   "refused " + std::to_string(refused.Failure().number));
  } catch (const std::exception&) {
    return ReplyOf(shape, http::kFault, {wire::kTierFault, "遠端服務內部錯誤", DbFailureKind::Other}, "fault");
  }
}

}  // namespace tq::tier
