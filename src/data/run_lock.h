#pragma once
// One run at a time per branch, class and fee month. On MariaDB a named
// lock refuses a second run of the same class and month at once; because a
// named lock holds only on its own node of a cluster, the class's
// transaction also writes the class's row of TQ_RUN_LOCK, so that two runs
// on different nodes conflict when the later one commits. A remote
// client's lease lives in the same row, and a live one refuses the class
// as well. The branch's row (its class and month empty) is the branch
// claim: every class of the branch locks it in its transaction before it
// touches the branch's prepayments and summary rows, so the classes of one
// branch take turns on a server instead of deadlocking on those rows.
// Every statement on TQ_RUN_LOCK is built here, for the direct run and the
// tier alike.
#include <optional>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/db_error.h"
#include "data/program_context.h"
#include "data/program_tables.h"
#include "data/class_month_key.h"

namespace tq {

// Seconds since 1970 on the database's clock, which every client and tier
// of a branch shares: what LEASE_UNTIL and CLAIMED_AT count in.
std::string DatabaseNow(SqlDialect dialect);

// Who claims a class and month: a direct run (no lease) or a remote
// client's lease of leaseSeconds from now.
struct RunLockClaim {
  ClassMonthKey key;
  std::string holder;
  std::string leaseId{};
  int leaseSeconds = 0;
};

// The program's own table: the database as a school has it lacks it, so
// the first run makes it where the account may.
std::string RunLockTableQuery(SqlDialect dialect);     // how many tables TQ_RUN_LOCK there are: 0 or 1
std::string RunLockTableCreation(SqlDialect dialect);  // CREATE TABLE IF NOT EXISTS
extern const ProgramTable kRunLockTable;

// Makes TQ_RUN_LOCK when the database lacks it (see data/program_tables.h).
// Throws ProgramTableMissing when it cannot be made, DbError for other
// failures.
void EnsureRunLockTable(Connection& connection);

// The statements, each built in one place.
// Every value of a key, holder or lease goes bound, apart from the text.
BoundStatement NamedLockTake(const ClassMonthKey& key);
BoundStatement NamedLockFree(const ClassMonthKey& key);
// MariaDB: who holds the named lock of a TQ_RUN_LOCK row's class and month
// (its connection id), or NULL; an expression over the row's columns.
std::string NamedLockUserOfRow();
BoundStatement RunLockRowQuery(const ClassMonthKey& key, SqlDialect dialect);
BoundStatement RunLockRowClaim(const RunLockClaim& claim, SqlDialect dialect);
// MariaDB: rows of TQ_RUN_LOCK holding no one, how many of them there are
// and the statement that makes those missing, committed on its own. A
// claim that reads for update a row that exists locks that row alone; one
// that meets no row, in a transaction that reads repeatably, locks the gap
// around it, where the claims of neighbouring classes then deadlock.
BoundStatement RunLockRowCount(const std::vector<ClassMonthKey>& rows);
BoundStatement RunLockRowMaking(const std::vector<ClassMonthKey>& rows);
// The branch's row: the class and month left empty, which no class has.
ClassMonthKey BranchClaimKey(const std::string& branch);
// MariaDB: the branch claim, the branch's row locked for update, waiting
// at most waitSeconds for the class of the branch that holds it.
BoundStatement BranchClaimStatement(const std::string& branch, int waitSeconds);
// MariaDB: the next transaction of the session (a single read outside any
// other) reads what other runs have written and not yet committed.
std::string UncommittedReadNext();
// MariaDB: the class's transaction reads as committed, so that a statement
// that scans a fee table keeps locks on its own branch's rows alone and
// never on the gaps between rows: the classes of other branches go past
// them. A server that logs statements rather than rows cannot log such a
// transaction, and keeps the server's own reads.
std::string CommittedReadNext();
std::string StatementLoggingQuery();  // 1 when the server logs statements
// Whether the server can log a transaction that reads as committed
// (MariaDB; false on SQLite). Throws DbError.
bool CommittedReadsLogged(Connection& connection);
// MariaDB: the tier's lease claimed by one statement that commits on its
// own, writing the class's row only while no live lease holds it. On a
// cluster a claim read in a transaction of several statements can be lost:
// the node may let both of two such claims on two nodes commit. One
// statement is certified as a whole, and its condition is read where it
// writes.
BoundStatement RunLeaseClaim(const RunLockClaim& claim);
// The tier's lease: freed by its id, and renewed for leaseSeconds from now
// while the row still names it.
BoundStatement RunLeaseFree(const std::string& leaseId);
BoundStatement RunLeaseRenewal(const ClassMonthKey& key, const std::string& leaseId, int leaseSeconds,
                               SqlDialect dialect);

// Who runs the class, as a refused clerk reads it: the user, the machine
// and the process.
std::string RunHolderText(const ProgramContext& context);
// The same for a run of another machine: its user, computer and process.
std::string RunHolderText(const std::string& userId, const std::string& computer, long long processId);

// The named lock of a class and month, held from construction until
// destruction. On SQLite there is none: the file's single writer keeps
// runs apart, and it always counts as held.
class NamedClassLock {
 public:
  NamedClassLock(Connection& connection, const ClassMonthKey& key);
  ~NamedClassLock();
  NamedClassLock(const NamedClassLock&) = delete;
  NamedClassLock& operator=(const NamedClassLock&) = delete;
  bool Held() const { return held_; }

 private:
  Connection& connection_;
  ClassMonthKey key_;
  bool held_ = false;
  bool taken_ = false;  // a named lock was taken and must be freed
};

struct RunLockRow {
  std::string holder;
  std::string leaseId;        // empty when no remote client holds a lease
  long long leaseUntil = 0;   // seconds since 1970 on the database's clock
  long long now = 0;          // the database's clock when the row was read
  bool liveLease = false;     // a remote client holds the class now
};

// The class's row, when there is one. On MariaDB inside a transaction it is
// read for update.
std::optional<RunLockRow> ReadRunLockRow(Connection& connection, const ClassMonthKey& key);

// Makes the rows where they are missing (MariaDB; outside any unit of
// work). Throws DbError.
void MakeRunLockRows(Connection& connection, const std::vector<ClassMonthKey>& rows);
// The class's row alone.
void MakeRunLockRow(Connection& connection, const ClassMonthKey& key);

// The branch claim inside the class's unit of work (MariaDB; nothing on
// SQLite, whose file takes one writer at a time). False when another class
// of the branch still held it after waitSeconds. Throws DbError.
bool TryClaimBranch(Connection& connection, const std::string& branch, int waitSeconds);
// Whether the branch's row is there (MariaDB), read without a lock.
bool BranchClaimRowThere(Connection& connection, const std::string& branch);

// Who holds the class and month, as the row names it; empty when no row
// names anyone. Never waits for the row's lock. The holder writes its name
// in its class's transaction, so outside a unit of work the row is read as
// written, committed or not: a clerk refused meanwhile reads the run at
// work, not the one before it.
BoundStatement RunLockHolderQuery(const ClassMonthKey& key);
// The next read of the session outside a unit of work reads the rows as
// written, committed or not (MariaDB; inside a unit of work nothing changes).
void ReadUncommittedNext(Connection& connection);
std::string RunLockHolder(Connection& connection, const ClassMonthKey& key);

// The claim of a class and month inside the unit of work that writes it,
// after the named lock is held: reads the class's row for update and,
// unless a live lease of another run holds it, writes the claim. Nullopt
// when claimed; otherwise the holder of the live lease.
std::optional<std::string> ClaimRunLockRowUnlessLeased(Connection& connection, const RunLockClaim& claim);

// On a node of a Galera cluster, every read of this session first waits
// until the node has applied what the other nodes committed before it: a
// class that is run again after losing to another node's run of it then
// starts from the winner's rows. Nothing on a server that is no cluster node.
std::string ClusterNodeQuery();
std::string CausalReadsStatement();
void ReadWhatTheClusterCommitted(Connection& connection);

// Writes the class's row with this run as its holder, clearing any lease
// that has run out.
void ClaimRunLockRow(Connection& connection, const ClassMonthKey& key, const std::string& holder);

}  // namespace tq
