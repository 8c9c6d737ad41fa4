/*
 * Keeps in TQ_RUN_REQUEST what became of each request, so that one sent again can be answered from
 * its record. A request ID is first taken by a row with an empty class number; each class then
 * gets a row of its own, done or failed, holding its report as text. The primary key over ID and
 * class settles which of two sendings came first, so the code inserts and reads the existing row
 * only when that fails.
 */
#include "remotetier/run_requests.h"

#include "common/text_helpers.h"
#include "data/db_error.h"
#include "data/program_tables.h"
#include "data/remote_wire.h"
#include "data/run_lock.h"
#include "feerun/class_request.h"

namespace tq::tier {
namespace {

// What a client sent (its request ID, class, outcome) goes bound, apart
// from the text.
std::string KeyCondition(const RequestedClass& requested, std::vector<DbValue>& values) {
  // Appended in the order of the "?" marks returned, so this condition must follow any marks whose
  // values are already in the list.
  values.insert(values.end(), {requested.requestId, requested.classNo});
  return " WHERE REQUEST_ID = ? AND CLASS_NO = ?";
}

}  // namespace

std::string RunRequestTableCreation(SqlDialect dialect) {
  std::string s;
  s += "CREATE TABLE IF NOT EXISTS TQ_RUN_REQUEST (REQUEST_ID VARCHAR(32) NOT NULL, CLASS_NO VARCHAR(20) NOT NULL,";
  s += " REQUEST_DIGEST VARCHAR(64) NULL, STATE VARCHAR(10) NULL, OUTCOME MEDIUMTEXT NULL, MADE_AT BIGINT NULL,";
  s += " PRIMARY KEY (REQUEST_ID, CLASS_NO))";
  // A binary collation without padding makes the key compare exactly: IDs that differ in case or
  // in trailing blanks stay different rows.
  if (dialect == SqlDialect::MariaDB) s += " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin";
  return s;
}

void EnsureRunRequestTable(Connection& connection) {
  static const ProgramTable kRunRequestTable{.name = "TQ_RUN_REQUEST",
                                             .purpose = "遠端服務的要求紀錄",
                                             .rights = "SELECT, INSERT, DELETE",
                                             .creation = RunRequestTableCreation};
  EnsureProgramTable(connection, kRunRequestTable);
}

BoundStatement RunRequestRowQuery(const RequestedClass& requested) {
  BoundStatement s;
  s.text = "SELECT REQUEST_DIGEST, STATE, OUTCOME FROM TQ_RUN_REQUEST" + KeyCondition(requested, s.values);
  return s;
}

// Six columns but four values: the state is a fixed word in the text and the time is the
// database's own, so the outcome binds to the fourth "?".
BoundStatement RunRequestRecording(const RequestedClass& requested, const std::string& digest, bool done,
                                   const std::string& outcome, SqlDialect dialect) {
  BoundStatement s;
  s.text += "INSERT INTO TQ_RUN_REQUEST (REQUEST_ID,CLASS_NO,REQUEST_DIGEST,STATE,OUTCOME,MADE_AT) VALUES (";
  s.text += "?,?,?,";
  s.text += done ? "'done'," : "'failed',";
  s.text += "?," + DatabaseNow(dialect) + ")";
  s.values = {requested.requestId, requested.classNo, digest, outcome};
  return s;
}

// The age is worked out in seconds on the database's clock, the one that wrote MADE_AT: 7 days
// give 604800.
std::string RunRequestPurge(SqlDialect dialect, int days) {
  return "DELETE FROM TQ_RUN_REQUEST WHERE MADE_AT < " + DatabaseNow(dialect) + " - " + std::to_string(days * 86400);
}

// The empty class number marks the row as the ID's own, apart from the rows of its classes.
BoundStatement RequestIdTaking(const std::string& requestId, const std::string& digest, SqlDialect dialect) {
  BoundStatement s;
  s.text += "INSERT INTO TQ_RUN_REQUEST (REQUEST_ID,CLASS_NO,REQUEST_DIGEST,STATE,OUTCOME,MADE_AT) VALUES (";
  s.text += "?,'',?,'taken','',";
  s.text += DatabaseNow(dialect) + ")";
  s.values = {requestId, digest};
  return s;
}

RequestIdTaken TakeRequestId(Connection& connection, const std::string& requestId, const std::string& digest) {
  const RequestedClass taking{requestId, ""};
  try {
    // Inserted without looking first: two sendings at once could both find no row, but the key
    // lets only one insert through.
    ExecuteBound(connection, RequestIdTaking(requestId, digest, connection.Dialect()));
    return RequestIdTaken::Now;
  } catch (const DbError&) {
    // The key let one row of the ID in: the request that made it took the ID.
    const std::optional<RunRequestRow> row = ReadRunRequest(connection, taking);
    // With no row there, the insert failed for some other reason, and its own error goes on to the
    // caller.
    if (!row) throw;
    return row->digest == digest ? RequestIdTaken::BySameRequest : RequestIdTaken::ByAnother;
  }
}

std::optional<RunRequestRow> ReadRunRequest(Connection& connection, const RequestedClass& requested) {
  const ResultSet rows = QueryBound(connection, RunRequestRowQuery(requested));
  if (rows.Eof()) return std::nullopt;
  // NULL columns read as empty, and any state but "done", such as "taken" or "failed", gives
  // false. The outcome is left untrimmed, as it is parsed later.
  return RunRequestRow{.digest = TrimText(rows.Value(0).value_or("")),
                       .done = TrimText(rows.Value(1).value_or("")) == "done",
                       .outcome = rows.Value(2).value_or("")};
}

std::optional<ClassReport> RequestRecord::Earlier(Connection& connection) {
  // A plain read, which sees what was committed before the class was
  // claimed: a read for update of a row not there would lock the gap and
  // keep other classes' records waiting.
  const std::optional<RunRequestRow> row = ReadRunRequest(connection, requested_);
  // A row of either state counts, so a recorded failure is answered with its report too.
  if (!row) return std::nullopt;
  answeredEarlier_ = true;
  try {
    return ReadClassReportText(row->outcome);
  } catch (const wire::WireFault& fault) {
    throw DbError(wire::kTierFault, std::string("遠端服務的要求紀錄無法讀取：") + fault.what(),
                  RunRequestRowQuery(requested_).text);
  }
}

// Unlike KeepFailure, this lets a duplicate key's error through, so the caller learns that the
// class already has a record.
void RequestRecord::Keep(Connection& connection, const ClassReport& report) {
  ExecuteBound(connection,
               RunRequestRecording(requested_, digest_, true, ClassReportText(report), connection.Dialect()));
}

void RequestRecord::KeepFailure(Connection& connection, const ClassReport& report) {
  try {
    ExecuteBound(connection,
                 RunRequestRecording(requested_, digest_, false, ClassReportText(report), connection.Dialect()));
  } catch (const DbError&) {
    // Another sending of the request recorded the class first: its record stands.
    if (!ReadRunRequest(connection, requested_)) throw;
  }
}

}  // namespace tq::tier
