#include "remotetier/run_requests.h"

#include "common/text_helpers.h"
#include "data/db_error.h"
#include "data/run_lock.h"
#include "feerun/class_request.h"

namespace tq::tier {
namespace {

const char* StateText(RequestState state) {
  switch (state) {
    case RequestState::Running: return "running";
    case RequestState::Done: return "done";
    case RequestState::Failed: return "failed";
  }
  return "running";
}

RequestState StateOf(const std::string& text) {
  if (text == "done") return RequestState::Done;
  if (text == "failed") return RequestState::Failed;
  return RequestState::Running;
}

std::string IdCondition(const std::string& requestId) {
  return " WHERE REQUEST_ID = '" + PasteText(requestId) + "'";
}

// The account may not create a table (MariaDB: no CREATE right; SQLite: a
// file or folder it may not write).
bool MayNotCreate(SqlDialect dialect, const DbError& error) {
  if (dialect == SqlDialect::MariaDB) return error.Number() == 1142 || error.Number() == 1044;
  switch (error.Number() & 0xff) {
    case 3:
    case 8:
    case 14:
    case 23:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string RunRequestTableQuery(SqlDialect dialect) {
  if (dialect == SqlDialect::MariaDB) {
    return "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
           " AND TABLE_NAME = 'TQ_RUN_REQUEST'";
  }
  return "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'TQ_RUN_REQUEST'";
}

std::string RunRequestTableCreation(SqlDialect dialect) {
  std::string s;
  s += "CREATE TABLE IF NOT EXISTS TQ_RUN_REQUEST (REQUEST_ID VARCHAR(32) NOT NULL, REQUEST_DIGEST VARCHAR(64) NULL,";
  s += " STATE VARCHAR(10) NULL, OUTCOME MEDIUMTEXT NULL, MADE_AT BIGINT NULL, PRIMARY KEY (REQUEST_ID))";
  if (dialect == SqlDialect::MariaDB) s += " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin";
  return s;
}

void EnsureRunRequestTable(Connection& connection) {
  const SqlDialect dialect = connection.Dialect();
  if (connection.Query(RunRequestTableQuery(dialect)).Value(0).value_or("0") != "0") return;
  try {
    connection.Execute(RunRequestTableCreation(dialect));
  } catch (const DbError& error) {
    if (!MayNotCreate(dialect, error)) throw;
    throw DbError(error.Number(),
                  "資料庫缺少遠端服務的要求紀錄資料表 TQ_RUN_REQUEST，遠端服務的資料庫帳號沒有建立資料表的權限；"
                  "請系統管理者依 README「The wire format」一節的 CREATE TABLE 建立，並授予 SELECT, INSERT, UPDATE,"
                  " DELETE 權限。資料庫的訊息：" +
                      error.Description(),
                  error.Statement());
  }
}

std::string RunRequestRowQuery(const std::string& requestId, SqlDialect dialect, bool forUpdate) {
  std::string s = "SELECT REQUEST_DIGEST, STATE, OUTCOME FROM TQ_RUN_REQUEST" + IdCondition(requestId);
  if (forUpdate && dialect == SqlDialect::MariaDB) s += " FOR UPDATE";
  return s;
}

std::string RunRequestMarking(const std::string& requestId, const std::string& digest, SqlDialect dialect) {
  std::string s;
  s += "INSERT INTO TQ_RUN_REQUEST (REQUEST_ID,REQUEST_DIGEST,STATE,OUTCOME,MADE_AT) VALUES (";
  s += "'" + PasteText(requestId) + "',";
  s += "'" + PasteText(digest) + "',";
  s += "'running','',";
  s += DatabaseNow(dialect) + ")";
  return s;
}

std::string RunRequestOutcome(const std::string& requestId, RequestState state, const std::string& outcome,
                              bool whileRunning) {
  std::string s;
  s += "UPDATE TQ_RUN_REQUEST SET STATE = '" + std::string(StateText(state)) + "',";
  s += " OUTCOME = '" + PasteText(outcome) + "'";
  s += IdCondition(requestId);
  if (whileRunning) s += " AND STATE = 'running'";
  return s;
}

std::string RunRequestPurge(SqlDialect dialect, int days) {
  return "DELETE FROM TQ_RUN_REQUEST WHERE MADE_AT < " + DatabaseNow(dialect) + " - " + std::to_string(days * 86400);
}

std::optional<RunRequestRow> ReadRunRequest(Connection& connection, const std::string& requestId, bool forUpdate) {
  const ResultSet rows = connection.Query(RunRequestRowQuery(requestId, connection.Dialect(), forUpdate));
  if (rows.Eof()) return std::nullopt;
  return RunRequestRow{.digest = TrimText(rows.Value(0).value_or("")),
                       .state = StateOf(TrimText(rows.Value(1).value_or(""))),
                       .outcome = rows.Value(2).value_or("")};
}

bool MarkRunRequest(Connection& connection, const std::string& requestId, const std::string& digest) {
  try {
    connection.Execute(RunRequestMarking(requestId, digest, connection.Dialect()));
    return true;
  } catch (const DbError&) {
    // A row of the ID is there: another sending of the request made it.
    if (ReadRunRequest(connection, requestId, false)) return false;
    throw;
  }
}

std::optional<ClassReport> RequestRecord::Earlier(Connection& connection) {
  const std::optional<RunRequestRow> row = ReadRunRequest(connection, requestId_, true);
  if (!row || row->state == RequestState::Running) return std::nullopt;
  answeredEarlier_ = true;
  try {
    return ReadClassReportText(row->outcome);
  } catch (const wire::WireFault& fault) {
    throw DbError(wire::kTierFault, std::string("遠端服務的要求紀錄無法讀取：") + fault.what(),
                  RunRequestRowQuery(requestId_, connection.Dialect(), true));
  }
}

void RequestRecord::Keep(Connection& connection, const ClassReport& report) {
  connection.Execute(RunRequestOutcome(requestId_, RequestState::Done, ClassReportText(report), false));
}

}  // namespace tq::tier
