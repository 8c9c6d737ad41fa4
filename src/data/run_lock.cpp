#include "data/run_lock.h"

#include <unistd.h>

#include <array>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "data/db_error.h"

namespace tq {
namespace {

// A named lock belongs to the whole server, so its name holds the
// database's name beside the key; names are at most 64 characters, so the
// whole goes through MD5.
std::string NamedLockName(const std::string& branch, const std::string& classNo, const std::string& feeYm) {
  return "CONCAT('tq47150:', MD5(CONCAT_WS('/', DATABASE(), " + branch + ", " + classNo + ", " + feeYm + ")))";
}

// The key's values go apart from the text: a class number or branch a
// client sent never becomes part of the statement.
std::string NamedLockName(const ClassMonthKey& key, std::vector<DbValue>& values) {
  values.insert(values.end(), {key.branch, key.classNo, key.feeYm});
  return NamedLockName("?", "?", "?");
}

std::string KeyCondition(const ClassMonthKey& key, std::vector<DbValue>& values) {
  values.insert(values.end(), {key.branch, key.classNo, key.feeYm});
  return " WHERE BRANCH = ? AND CLASS_NO = ? AND FEE_YM = ?";
}

}  // namespace

std::string RunLockTableQuery(SqlDialect dialect) { return ProgramTableQuery("TQ_RUN_LOCK", dialect); }

std::string RunLockTableCreation(SqlDialect dialect) {
  std::string s;
  s += "CREATE TABLE IF NOT EXISTS TQ_RUN_LOCK (BRANCH VARCHAR(10) NULL, CLASS_NO VARCHAR(20) NULL,";
  s += " FEE_YM VARCHAR(8) NULL, HOLDER VARCHAR(200) NULL, LEASE_ID VARCHAR(40) NULL,";
  s += " LEASE_UNTIL BIGINT NULL, CLAIMED_AT BIGINT NULL, PRIMARY KEY (BRANCH, CLASS_NO, FEE_YM))";
  // The fee tables' binary collation without padding: 'A' and 'A ' are two
  // classes, as on SQLite.
  if (dialect == SqlDialect::MariaDB) s += " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin";
  return s;
}

const ProgramTable kRunLockTable{
    .name = "TQ_RUN_LOCK", .purpose = "轉檔鎖定", .rights = "SELECT, INSERT, UPDATE", .creation = RunLockTableCreation};

void EnsureRunLockTable(Connection& connection) { EnsureProgramTable(connection, kRunLockTable); }

std::string DatabaseNow(SqlDialect dialect) {
  return dialect == SqlDialect::MariaDB ? "UNIX_TIMESTAMP()" : "CAST(strftime('%s','now') AS INTEGER)";
}

// A run that was killed a moment ago still holds its named lock until the
// server has noticed the closed connection and rolled its class back: a
// few seconds' grace tells that apart from a run at work.
constexpr int kNamedLockGraceSeconds = 3;

// MariaDB's number for a lock wait that ran out.
constexpr int kLockWaitRanOut = 1205;

BoundStatement NamedLockTake(const ClassMonthKey& key) {
  BoundStatement s;
  s.text = "SELECT GET_LOCK(" + NamedLockName(key, s.values) + ", " + std::to_string(kNamedLockGraceSeconds) + ")";
  return s;
}

BoundStatement NamedLockFree(const ClassMonthKey& key) {
  BoundStatement s;
  s.text = "SELECT RELEASE_LOCK(" + NamedLockName(key, s.values) + ")";
  return s;
}

std::string NamedLockUserOfRow() { return "IS_USED_LOCK(" + NamedLockName("BRANCH", "CLASS_NO", "FEE_YM") + ")"; }

BoundStatement RunLockRowQuery(const ClassMonthKey& key, SqlDialect dialect) {
  BoundStatement s;
  s.text += "SELECT HOLDER, LEASE_ID, LEASE_UNTIL, " + DatabaseNow(dialect);
  s.text += " FROM TQ_RUN_LOCK";
  s.text += KeyCondition(key, s.values);
  if (dialect == SqlDialect::MariaDB) s.text += " FOR UPDATE";
  return s;
}

namespace {

constexpr std::string_view kRunLockColumns = " INTO TQ_RUN_LOCK (BRANCH,CLASS_NO,FEE_YM,HOLDER,LEASE_ID,LEASE_UNTIL,CLAIMED_AT) VALUES ";

// The row as a claim writes it: the holder, and a lease lasting from now on
// when the claim is a remote client's.
std::string RunLockRowValues(const RunLockClaim& claim, SqlDialect dialect, std::vector<DbValue>& values) {
  const std::string now = DatabaseNow(dialect);
  values.insert(values.end(), {claim.key.branch, claim.key.classNo, claim.key.feeYm, claim.holder, claim.leaseId});
  std::string s = "(?,?,?,?,?,";
  s += claim.leaseId.empty() ? std::string("0") : now + " + " + std::to_string(claim.leaseSeconds);
  s += "," + now + ")";
  return s;
}

BoundStatement RunLockRowInsert(const RunLockClaim& claim, SqlDialect dialect) {
  BoundStatement s;
  s.text = "INSERT" + std::string(kRunLockColumns) + RunLockRowValues(claim, dialect, s.values);
  return s;
}

}  // namespace

BoundStatement RunLockRowClaim(const RunLockClaim& claim, SqlDialect dialect) {
  BoundStatement bound = RunLockRowInsert(claim, dialect);
  std::string& s = bound.text;
  if (dialect == SqlDialect::MariaDB) {
    // The claim always changes the row, also when it writes what an earlier
    // claim wrote in the same second (a lease taken a moment before): an update
    // that changes nothing is left out of what a cluster node certifies,
    // and two runs of the class on two nodes would then not conflict.
    s += " ON DUPLICATE KEY UPDATE HOLDER = VALUES(HOLDER), LEASE_ID = VALUES(LEASE_ID),";
    s += " LEASE_UNTIL = VALUES(LEASE_UNTIL), CLAIMED_AT = GREATEST(CLAIMED_AT + 1, VALUES(CLAIMED_AT))";
  } else {
    s += " ON CONFLICT (BRANCH,CLASS_NO,FEE_YM) DO UPDATE SET HOLDER = excluded.HOLDER,";
    s += " LEASE_ID = excluded.LEASE_ID, LEASE_UNTIL = excluded.LEASE_UNTIL, CLAIMED_AT = excluded.CLAIMED_AT";
  }
  return bound;
}

ClassMonthKey BranchClaimKey(const std::string& branch) { return {.branch = branch, .classNo = "", .feeYm = ""}; }

BoundStatement RunLockRowCount(const std::vector<ClassMonthKey>& rows) {
  BoundStatement s;
  s.text = "SELECT COUNT(*) FROM TQ_RUN_LOCK WHERE ";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) s.text += " OR ";
    s.text += "(BRANCH = ? AND CLASS_NO = ? AND FEE_YM = ?)";
    s.values.insert(s.values.end(), {rows[i].branch, rows[i].classNo, rows[i].feeYm});
  }
  return s;
}

BoundStatement RunLockRowMaking(const std::vector<ClassMonthKey>& rows) {
  // Rows another run made a moment ago stay as they are.
  BoundStatement s;
  s.text = "INSERT IGNORE" + std::string(kRunLockColumns);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) s.text += ",";
    s.text += RunLockRowValues({.key = rows[i], .holder = ""}, SqlDialect::MariaDB, s.values);
  }
  return s;
}

BoundStatement BranchClaimStatement(const std::string& branch, int waitSeconds) {
  BoundStatement s;
  s.text = "SELECT CLAIMED_AT FROM TQ_RUN_LOCK" + KeyCondition(BranchClaimKey(branch), s.values);
  s.text += " FOR UPDATE WAIT " + std::to_string(waitSeconds);
  return s;
}

std::string UncommittedReadNext() { return "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"; }

std::string CommittedReadNext() { return "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"; }

std::string StatementLoggingQuery() { return "SELECT @@log_bin = 1 AND @@binlog_format = 'STATEMENT'"; }

bool CommittedReadsLogged(Connection& connection) {
  if (connection.Dialect() != SqlDialect::MariaDB) return false;
  return connection.Query(StatementLoggingQuery()).Value(0).value_or("0") != "1";
}

BoundStatement RunLeaseClaim(const RunLockClaim& claim) {
  const std::string now = DatabaseNow(SqlDialect::MariaDB);
  BoundStatement s;
  s.text = "UPDATE TQ_RUN_LOCK SET HOLDER = ?, LEASE_ID = ?, LEASE_UNTIL = " + now + " + " +
           std::to_string(claim.leaseSeconds);
  s.values.insert(s.values.end(), {claim.holder, claim.leaseId});
  // Always a change of the row, as the class's claim is.
  s.text += ", CLAIMED_AT = GREATEST(CLAIMED_AT + 1, " + now + ")";
  s.text += KeyCondition(claim.key, s.values);
  s.text += " AND NOT (COALESCE(LEASE_ID, '') <> '' AND COALESCE(LEASE_UNTIL, 0) > " + now + ")";
  return s;
}

BoundStatement RunLeaseFree(const std::string& leaseId) {
  return {.text = "UPDATE TQ_RUN_LOCK SET LEASE_ID = '', LEASE_UNTIL = 0 WHERE LEASE_ID = ?", .values = {leaseId}};
}

BoundStatement RunLeaseRenewal(const ClassMonthKey& key, const std::string& leaseId, int leaseSeconds,
                               SqlDialect dialect) {
  BoundStatement s;
  s.text += "UPDATE TQ_RUN_LOCK SET LEASE_UNTIL = " + DatabaseNow(dialect) + " + " + std::to_string(leaseSeconds);
  s.text += KeyCondition(key, s.values);
  s.text += " AND LEASE_ID = ?";
  s.values.push_back(leaseId);
  return s;
}

std::string RunHolderText(const ProgramContext& context) {
  std::array<char, 256> host{};
  if (gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  return RunHolderText(context.UserId, host.data(), static_cast<long long>(getpid()));
}

std::string RunHolderText(const std::string& userId, const std::string& computer, long long processId) {
  return "使用者 " + userId + "（電腦 " + computer + "，程序 " + std::to_string(processId) + "）";
}

NamedClassLock::NamedClassLock(Connection& connection, const ClassMonthKey& key) : connection_(connection), key_(key) {
  if (connection_.Dialect() != SqlDialect::MariaDB) {
    held_ = true;
    return;
  }
  const ResultSet answer = QueryBound(connection_, NamedLockTake(key_));
  held_ = answer.Value(0).value_or("0") == "1";
  taken_ = held_;
}

NamedClassLock::~NamedClassLock() {
  if (!taken_) return;
  try {
    QueryBound(connection_, NamedLockFree(key_));
  } catch (...) {
    // A lost connection has freed the lock with it.
  }
}

std::optional<RunLockRow> ReadRunLockRow(Connection& connection, const ClassMonthKey& key) {
  const ResultSet rows = QueryBound(connection, RunLockRowQuery(key, connection.Dialect()));
  if (rows.Eof()) return std::nullopt;
  RunLockRow row;
  row.holder = TrimText(rows.Value(0).value_or(""));
  row.leaseId = TrimText(rows.Value(1).value_or(""));
  row.leaseUntil = ReadWholeNumber(rows.Value(2).value_or("0"));
  row.now = ReadWholeNumber(rows.Value(3).value_or("0"));
  row.liveLease = !row.leaseId.empty() && row.leaseUntil > row.now;
  return row;
}

void MakeRunLockRows(Connection& connection, const std::vector<ClassMonthKey>& rows) {
  if (connection.Dialect() != SqlDialect::MariaDB || rows.empty()) return;
  // Read without a lock: most rows are there from an earlier run.
  if (QueryBound(connection, RunLockRowCount(rows)).Value(0).value_or("0") == std::to_string(rows.size())) return;
  ExecuteBound(connection, RunLockRowMaking(rows));
}

void MakeRunLockRow(Connection& connection, const ClassMonthKey& key) { MakeRunLockRows(connection, {key}); }

bool TryClaimBranch(Connection& connection, const std::string& branch, int waitSeconds) {
  if (connection.Dialect() != SqlDialect::MariaDB) return true;
  try {
    QueryBound(connection, BranchClaimStatement(branch, waitSeconds));
    return true;
  } catch (const DbError& error) {
    // A lock wait that ran out undoes the statement alone; the class's
    // transaction and what it holds stay.
    if (error.Number() == kLockWaitRanOut) return false;
    throw;
  }
}

void ReadUncommittedNext(Connection& connection) {
  if (connection.Dialect() != SqlDialect::MariaDB) return;
  try {
    connection.Execute(UncommittedReadNext());
  } catch (const DbError&) {
    // A transaction is open: its reads stay as they are.
  }
}

bool BranchClaimRowThere(Connection& connection, const std::string& branch) {
  if (connection.Dialect() != SqlDialect::MariaDB) return false;
  return QueryBound(connection, RunLockRowCount({BranchClaimKey(branch)})).Value(0).value_or("0") != "0";
}

BoundStatement RunLockHolderQuery(const ClassMonthKey& key) {
  BoundStatement s;
  s.text = "SELECT HOLDER FROM TQ_RUN_LOCK" + KeyCondition(key, s.values);
  return s;
}

std::string RunLockHolder(Connection& connection, const ClassMonthKey& key) {
  // Read without waiting for the row's lock, which the run that holds the
  // class keeps until its class ends, and as that run has written it. Inside
  // a unit of work (a dry run's later classes) the session's reads stay as
  // they are, and the holder last committed is what is told.
  ReadUncommittedNext(connection);
  const ResultSet rows = QueryBound(connection, RunLockHolderQuery(key));
  return rows.Eof() ? std::string() : TrimText(rows.Value(0).value_or(""));
}

std::optional<std::string> ClaimRunLockRowUnlessLeased(Connection& connection, const RunLockClaim& claim) {
  const std::optional<RunLockRow> row = ReadRunLockRow(connection, claim.key);
  if (row && row->liveLease) return row->holder;
  ExecuteBound(connection, RunLockRowClaim(claim, connection.Dialect()));
  return std::nullopt;
}

std::string ClusterNodeQuery() { return "SELECT @@wsrep_on"; }

std::string CausalReadsStatement() { return "SET SESSION wsrep_sync_wait = 1"; }

void ReadWhatTheClusterCommitted(Connection& connection) {
  if (connection.Dialect() != SqlDialect::MariaDB) return;
  bool clusterNode = false;
  try {
    clusterNode = connection.Query(ClusterNodeQuery()).Value(0).value_or("0") == "1";
  } catch (const DbError&) {
    // A server built without cluster support has no such variable.
    return;
  }
  if (clusterNode) connection.Execute(CausalReadsStatement());
}

void ClaimRunLockRow(Connection& connection, const ClassMonthKey& key, const std::string& holder) {
  ExecuteBound(connection, RunLockRowClaim({.key = key, .holder = holder}, connection.Dialect()));
}

}  // namespace tq
