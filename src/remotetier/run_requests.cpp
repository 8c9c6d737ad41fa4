#include "remotetier/run_requests.h"

#include "common/text_helpers.h"
#include "data/db_error.h"
#include "data/program_tables.h"
#include "data/remote_wire.h"
#include "data/run_lock.h"
#include "feerun/class_request.h"

namespace tq::tier {
namespace {

std::string KeyCondition(const RequestedClass& requested) {
  return " WHERE REQUEST_ID = '" + PasteText(requested.requestId) + "' AND CLASS_NO = '" +
         PasteText(requested.classNo) + "'";
}

}  // namespace

std::string RunRequestTableCreation(SqlDialect dialect) {
  std::string s;
  s += "CREATE TABLE IF NOT EXISTS TQ_RUN_REQUEST (REQUEST_ID VARCHAR(32) NOT NULL, CLASS_NO VARCHAR(20) NOT NULL,";
  s += " REQUEST_DIGEST VARCHAR(64) NULL, STATE VARCHAR(10) NULL, OUTCOME MEDIUMTEXT NULL, MADE_AT BIGINT NULL,";
  s += " PRIMARY KEY (REQUEST_ID, CLASS_NO))";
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

std::string RunRequestRowQuery(const RequestedClass& requested) {
  return "SELECT REQUEST_DIGEST, STATE, OUTCOME FROM TQ_RUN_REQUEST" + KeyCondition(requested);
}

std::string RunRequestRecording(const RequestedClass& requested, const std::string& digest, bool done,
                                const std::string& outcome, SqlDialect dialect) {
  std::string s;
  s += "INSERT INTO TQ_RUN_REQUEST (REQUEST_ID,CLASS_NO,REQUEST_DIGEST,STATE,OUTCOME,MADE_AT) VALUES (";
  s += "'" + PasteText(requested.requestId) + "',";
  s += "'" + PasteText(requested.classNo) + "',";
  s += "'" + PasteText(digest) + "',";
  s += done ? "'done'," : "'failed',";
  s += "'" + PasteText(outcome) + "',";
  s += DatabaseNow(dialect) + ")";
  return s;
}

std::string RunRequestPurge(SqlDialect dialect, int days) {
  return "DELETE FROM TQ_RUN_REQUEST WHERE MADE_AT < " + DatabaseNow(dialect) + " - " + std::to_string(days * 86400);
}

std::string RequestIdTaking(const std::string& requestId, const std::string& digest, SqlDialect dialect) {
  std::string s;
  s += "INSERT INTO TQ_RUN_REQUEST (REQUEST_ID,CLASS_NO,REQUEST_DIGEST,STATE,OUTCOME,MADE_AT) VALUES (";
  s += "'" + PasteText(requestId) + "','',";
  s += "'" + PasteText(digest) + "','taken','',";
  s += DatabaseNow(dialect) + ")";
  return s;
}

RequestIdTaken TakeRequestId(Connection& connection, const std::string& requestId, const std::string& digest) {
  const RequestedClass taking{requestId, ""};
  try {
    connection.Execute(RequestIdTaking(requestId, digest, connection.Dialect()));
    return RequestIdTaken::Now;
  } catch (const DbError&) {
    // The key let one row of the ID in: the request that made it took the ID.
    const std::optional<RunRequestRow> row = ReadRunRequest(connection, taking);
    if (!row) throw;
    return row->digest == digest ? RequestIdTaken::BySameRequest : RequestIdTaken::ByAnother;
  }
}

std::optional<RunRequestRow> ReadRunRequest(Connection& connection, const RequestedClass& requested) {
  const ResultSet rows = connection.Query(RunRequestRowQuery(requested));
  if (rows.Eof()) return std::nullopt;
  return RunRequestRow{.digest = TrimText(rows.Value(0).value_or("")),
                       .done = TrimText(rows.Value(1).value_or("")) == "done",
                       .outcome = rows.Value(2).value_or("")};
}

std::optional<ClassReport> RequestRecord::Earlier(Connection& connection) {
  // A plain read, which sees what was committed before the class was
  // claimed: a read for update of a row not there would lock the gap and
  // keep other classes' records waiting.
  const std::optional<RunRequestRow> row = ReadRunRequest(connection, requested_);
  if (!row) return std::nullopt;
  answeredEarlier_ = true;
  try {
    return ReadClassReportText(row->outcome);
  } catch (const wire::WireFault& fault) {
    throw DbError(wire::kTierFault, std::string("遠端服務的要求紀錄無法讀取：") + fault.what(),
                  RunRequestRowQuery(requested_));
  }
}

void RequestRecord::Keep(Connection& connection, const ClassReport& report) {
  connection.Execute(RunRequestRecording(requested_, digest_, true, ClassReportText(report), connection.Dialect()));
}

void RequestRecord::KeepFailure(Connection& connection, const ClassReport& report) {
  try {
    connection.Execute(
        RunRequestRecording(requested_, digest_, false, ClassReportText(report), connection.Dialect()));
  } catch (const DbError&) {
    // Another sending of the request recorded the class first: its record stands.
    if (!ReadRunRequest(connection, requested_)) throw;
  }
}

}  // namespace tq::tier
