#pragma once
// The tier's record of the class requests it has run, in the program's own
// table TQ_RUN_REQUEST (made on first use, as the run-lock table is): each
// request ID with what its request was and how the class ended, so that a
// client that lost the reply and asks again with the same ID gets the first
// outcome and the class never runs twice. A request's row is made, marked
// as running, before its class starts; the class's own transaction writes
// its outcome when the class is done, so that the record never says done
// for a class rolled back; a failed class's outcome is written after the
// rollback. Rows older than some days are purged.
#include <optional>
#include <string>

#include "data/connection.h"
#include "feerun/class_loop.h"

namespace tq::tier {

std::string RunRequestTableQuery(SqlDialect dialect);     // how many tables TQ_RUN_REQUEST there are: 0 or 1
std::string RunRequestTableCreation(SqlDialect dialect);  // CREATE TABLE IF NOT EXISTS

// Makes TQ_RUN_REQUEST when the database lacks it; never inside a unit of
// work. Throws DbError, with a description naming the missing right and the
// README's DDL when the account may not create it.
void EnsureRunRequestTable(Connection& connection);

enum class RequestState { Running, Done, Failed };

struct RunRequestRow {
  std::string digest;
  RequestState state = RequestState::Running;
  std::string outcome;  // the class's report (feerun/class_request.h) once it has ended
};

// The statements, each built in one place.
std::string RunRequestRowQuery(const std::string& requestId, SqlDialect dialect, bool forUpdate);
std::string RunRequestMarking(const std::string& requestId, const std::string& digest, SqlDialect dialect);
// `whileRunning`: only a row still marked as running, so that a failure
// never overwrites an outcome another tier recorded meanwhile.
std::string RunRequestOutcome(const std::string& requestId, RequestState state, const std::string& outcome,
                              bool whileRunning);
std::string RunRequestPurge(SqlDialect dialect, int days);

// Throws DbError.
std::optional<RunRequestRow> ReadRunRequest(Connection& connection, const std::string& requestId, bool forUpdate);
// Makes the request's row, marked as running; false when a row of the ID is
// there already (another sending of the same request made it first).
// Throws DbError for other failures.
bool MarkRunRequest(Connection& connection, const std::string& requestId, const std::string& digest);

// The record of one request, as the class loop asks it inside the class's
// transaction.
class RequestRecord : public ClassRunRecord {
 public:
  explicit RequestRecord(std::string requestId) : requestId_(std::move(requestId)) {}
  std::optional<ClassReport> Earlier(Connection& connection) override;
  void Keep(Connection& connection, const ClassReport& report) override;
  // An earlier run's outcome was found and answered.
  bool AnsweredEarlier() const { return answeredEarlier_; }

 private:
  std::string requestId_;
  bool answeredEarlier_ = false;
};

}  // namespace tq::tier
