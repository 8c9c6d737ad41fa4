#pragma once
// The tier's record of the classes it has run for the class requests, in
// the program's own table TQ_RUN_REQUEST (made on first use, as the
// run-lock table is): for each request ID and class, what the request was
// and how the class ended, so that a client that lost the reply and asks
// again with the same ID gets the first outcome and the class never runs
// twice. The class's own transaction writes its row when the class is done,
// so that the record never says done for a class rolled back; a failed
// class's row is written after the rollback. Rows older than some days are
// purged.
#include <optional>
#include <string>

#include "data/connection.h"
#include "feerun/class_loop.h"

namespace tq::tier {

std::string RunRequestTableCreation(SqlDialect dialect);  // CREATE TABLE IF NOT EXISTS

// Makes TQ_RUN_REQUEST when the database lacks it; never inside a unit of
// work. Throws DbError, with a description naming the missing right and the
// administrator's guide's DDL when the account may not create it.
void EnsureRunRequestTable(Connection& connection);

// One class of one request.
struct RequestedClass {
  std::string requestId;
  std::string classNo;
};

struct RunRequestRow {
  std::string digest;  // of the whole request, but its time stamp
  bool done = false;
  std::string outcome;  // the class's report (feerun/class_request.h)
};

// The statements, each built in one place.
// A client's values go bound.
BoundStatement RunRequestRowQuery(const RequestedClass& requested);
BoundStatement RunRequestRecording(const RequestedClass& requested, const std::string& digest, bool done,
                                   const std::string& outcome, SqlDialect dialect);
std::string RunRequestPurge(SqlDialect dialect, int days);
// The row that takes a request ID before any class of the request runs: a
// row of the request without a class (CLASS_NO ''), STATE 'taken'. The
// table's key lets one row of an ID in, so that of two requests sent under
// one ID at the same moment only one takes it.
BoundStatement RequestIdTaking(const std::string& requestId, const std::string& digest, SqlDialect dialect);

enum class RequestIdTaken {
  Now,           // this request took the ID
  BySameRequest, // an earlier sending of this very request took it
  ByAnother,     // another request took it: this one is refused
};
// Takes the ID for the request of `digest`, in a statement of its own
// outside any unit of work. Throws DbError.
RequestIdTaken TakeRequestId(Connection& connection, const std::string& requestId, const std::string& digest);

// Throws DbError.
std::optional<RunRequestRow> ReadRunRequest(Connection& connection, const RequestedClass& requested);

// The record of one class of a request, as the class loop asks it inside
// the class's transaction.
class RequestRecord : public ClassRunRecord {
 public:
  // `holder`: the holder this request's run-lock claims name.
  RequestRecord(RequestedClass requested, std::string digest, std::string holder)
      : requested_(std::move(requested)), digest_(std::move(digest)), holder_(std::move(holder)) {}
  std::optional<ClassReport> Earlier(Connection& connection) override;
  void Keep(Connection& connection, const ClassReport& report) override;
  bool LeavesRecordToAnother(const ClassReport& report) const override {
    return answeredEarlier_ || InProgressElsewhere(report);
  }
  // Another sending of this request is at work on the class, or another
  // writer holds the database file: the client is told to ask again.
  bool InProgressElsewhere(const ClassReport& report) const {
    const ClassRunOutcome& outcome = report.outcome;
    return !outcome.done && (outcome.refusal == ClaimRefusal::WriterBusy ||
                             (outcome.refusal == ClaimRefusal::HeldByAnotherRun && outcome.heldBy == holder_));
  }
  // After the class's rollback: its failure, unless another sending of the
  // request recorded the class meanwhile. Throws DbError.
  void KeepFailure(Connection& connection, const ClassReport& report);
  // An earlier run's outcome was found and answered.
  bool AnsweredEarlier() const { return answeredEarlier_; }

 private:
  RequestedClass requested_;
  std::string digest_;
  std::string holder_;
  bool answeredEarlier_ = false;
};

}  // namespace tq::tier
