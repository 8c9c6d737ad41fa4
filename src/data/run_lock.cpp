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

std::string NamedLockName(const ClassMonthKey& key) {
  return NamedLockName("'" + PasteText(key.branch) + "'", "'" + PasteText(key.classNo) + "'",
                       "'" + PasteText(key.feeYm) + "'");
}

std::string KeyCondition(const ClassMonthKey& key) {
  std::string s;
  s += " WHERE BRANCH = '" + PasteText(key.branch) + "'";
  s += " AND CLASS_NO = '" + PasteText(key.classNo) + "'";
  s += " AND FEE_YM = '" + PasteText(key.feeYm) + "'";
  return s;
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

std::string NamedLockTake(const ClassMonthKey& key) {
  return "SELECT GET_LOCK(" + NamedLockName(key) + ", " + std::to_string(kNamedLockGraceSeconds) + ")";
}

std::string NamedLockFree(const ClassMonthKey& key) { return "SELECT RELEASE_LOCK(" + NamedLockName(key) + ")"; }

std::string NamedLockUserOfRow() { return "IS_USED_LOCK(" + NamedLockName("BRANCH", "CLASS_NO", "FEE_YM") + ")"; }

std::string RunLockRowQuery(const ClassMonthKey& key, SqlDialect dialect) {
  std::string s;
  s += "SELECT HOLDER, LEASE_ID, LEASE_UNTIL, " + DatabaseNow(dialect);
  s += " FROM TQ_RUN_LOCK";
  s += KeyCondition(key);
  if (dialect == SqlDialect::MariaDB) s += " FOR UPDATE";
  return s;
}

namespace {

constexpr std::string_view kRunLockColumns = " INTO TQ_RUN_LOCK (BRANCH,CLASS_NO,FEE_YM,HOLDER,LEASE_ID,LEASE_UNTIL,CLAIMED_AT) VALUES ";

// The row as a claim writes it: the holder, and a lease lasting from now on
// when the claim is a remote client's.
std::string RunLockRowValues(const RunLockClaim& claim, SqlDialect dialect) {
  const std::string now = DatabaseNow(dialect);
  std::string s = "(";
  s += "'" + PasteText(claim.key.branch) + "',";
  s += "'" + PasteText(claim.key.classNo) + "',";
  s += "'" + PasteText(claim.key.feeYm) + "',";
  s += "'" + PasteText(claim.holder) + "',";
  s += "'" + PasteText(claim.leaseId) + "',";
  s += claim.leaseId.empty() ? std::string("0") : now + " + " + std::to_string(claim.leaseSeconds);
  s += "," + now + ")";
  return s;
}

std::string RunLockRowInsert(const RunLockClaim& claim, SqlDialect dialect) {
  return "INSERT" + std::string(kRunLockColumns) + RunLockRowValues(claim, dialect);
}

}  // namespace

std::string RunLockRowClaim(const RunLockClaim& claim, SqlDialect dialect) {
  std::string s = RunLockRowInsert(claim, dialect);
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
  return s;
}

ClassMonthKey BranchClaimKey(const std::string& branch) { return {.branch = branch, .classNo = "", .feeYm = ""}; }

std::string RunLockRowCount(const std::vector<ClassMonthKey>& rows) {
  std::string s = "SELECT COUNT(*) FROM TQ_RUN_LOCK WHERE ";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) s += " OR ";
    s += "(BRANCH = '" + PasteText(rows[i].branch) + "' AND CLASS_NO = '" + PasteText(rows[i].classNo) +
         "' AND FEE_YM = '" + PasteText(rows[i].feeYm) + "')";
  }
  return s;
}

std::string RunLockRowMaking(const std::vector<ClassMonthKey>& rows) {
  // Rows another run made a moment ago stay as they are.
  std::string s = "INSERT IGNORE" + std::string(kRunLockColumns);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) s += ",";
    s += RunLockRowValues({.key = rows[i], .holder = ""}, SqlDialect::MariaDB);
  }
  return s;
}

std::string BranchClaimStatement(const std::string& branch, int waitSeconds) {
  std::string s = "SELECT CLAIMED_AT FROM TQ_RUN_LOCK" + KeyCondition(BranchClaimKey(branch));
  s += " FOR UPDATE WAIT " + std::to_string(waitSeconds);
  return s;
}

std::string UncommittedReadNext() { return "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"; }

std::string CommittedReadNext() { return "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"; }

std::string StatementLoggingQuery() { return "SELECT @@log_bin = 1 AND @@binlog_format = 'STATEMENT'"; }

bool CommittedReadsLogged(Connection& connection) {
  if (connection.Dialect() != SqlDialect::MariaDB) return false;
  return connection.Query(StatementLoggingQuery()).Value(0).value_or("0") != "1";
}

std::string RunLeaseFree(const std::string& leaseId) {
  return "UPDATE TQ_RUN_LOCK SET LEASE_ID = '', LEASE_UNTIL = 0 WHERE LEASE_ID = '" + PasteText(leaseId) + "'";
}

std::string RunLeaseRenewal(const ClassMonthKey& key, const std::string& leaseId, int leaseSeconds, SqlDialect dialect) {
  std::string s;
  s += "UPDATE TQ_RUN_LOCK SET LEASE_UNTIL = " + DatabaseNow(dialect) + " + " + std::to_string(leaseSeconds);
  s += KeyCondition(key);
  s += " AND LEASE_ID = '" + PasteText(leaseId) + "'";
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
  const ResultSet answer = connection_.Query(NamedLockTake(key_));
  held_ = answer.Value(0).value_or("0") == "1";
  taken_ = held_;
}

NamedClassLock::~NamedClassLock() {
  if (!taken_) return;
  try {
    connection_.Query(NamedLockFree(key_));
  } catch (...) {
    // A lost connection has freed the lock with it.
  }
}

std::optional<RunLockRow> ReadRunLockRow(Connection& connection, const ClassMonthKey& key) {
  const ResultSet rows = connection.Query(RunLockRowQuery(key, connection.Dialect()));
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
  if (connection.Query(RunLockRowCount(rows)).Value(0).value_or("0") == std::to_string(rows.size())) return;
  connection.Execute(RunLockRowMaking(rows));
}

void MakeRunLockRow(Connection& connection, const ClassMonthKey& key) { MakeRunLockRows(connection, {key}); }

bool TryClaimBranch(Connection& connection, const std::string& branch, int waitSeconds) {
  if (connection.Dialect() != SqlDialect::MariaDB) return true;
  try {
    connection.Query(BranchClaimStatement(branch, waitSeconds));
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
  return connection.Query(RunLockRowCount({BranchClaimKey(branch)})).Value(0).value_or("0") != "0";
}

std::string RunLockHolderQuery(const ClassMonthKey& key) { return "SELECT HOLDER FROM TQ_RUN_LOCK" + KeyCondition(key); }

std::string RunLockHolder(Connection& connection, const ClassMonthKey& key) {
  // Read without waiting for the row's lock, which the run that holds the
  // class keeps until its class ends, and as that run has written it. Inside
  // a unit of work (a dry run's later classes) the session's reads stay as
  // they are, and the holder last committed is what is told.
  ReadUncommittedNext(connection);
  const ResultSet rows = connection.Query(RunLockHolderQuery(key));
  return rows.Eof() ? std::string() : TrimText(rows.Value(0).value_or(""));
}

std::optional<std::string> ClaimRunLockRowUnlessLeased(Connection& connection, const RunLockClaim& claim) {
  const std::optional<RunLockRow> row = ReadRunLockRow(connection, claim.key);
  if (row && row->liveLease) return row->holder;
  connection.Execute(RunLockRowClaim(claim, connection.Dialect()));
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
  connection.Execute(RunLockRowClaim({.key = key, .holder = holder}, connection.Dialect()));
}

}  // namespace tq
