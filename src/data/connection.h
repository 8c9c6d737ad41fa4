#pragma once
// A direct database connection: the SQLite and MariaDB drivers implement it.
// Statement texts reach it unchanged; a driver adapts them to its database
// where the two dialects differ.
#include <memory>
#include <string>
#include <vector>

#include "data/db_error.h"
#include "data/result_set.h"

namespace tq {

// The two databases a branch may use; the DDL differs between them.
enum class SqlDialect { SQLite, MariaDB };

class Connection {
 public:
  virtual ~Connection() = default;
  virtual SqlDialect Dialect() const = 0;
  // Carries out a statement that returns no rows. Throws DbError.
  virtual void Execute(const std::string& statement) = 0;
  // Runs a query and fetches all its rows. Throws DbError.
  virtual ResultSet Query(const std::string& statement) = 0;
  // The same, fetching no more than `mostRows` rows and leaving the rest
  // unread, so that a client's query cannot fill the tier's memory before
  // its rows are counted. Throws DbError.
  virtual ResultSet QueryAtMost(const std::string& statement, size_t mostRows) = 0;
  // The same for a statement whose "?" marks take `values` in order (a
  // text, or NULL), sent apart from its text as a prepared statement's
  // parameters, so that no value a client sent can change what the
  // statement does, whatever the session's settings. Throws DbError.
  virtual void ExecuteBound(const std::string& statement, const std::vector<DbValue>& values) {
    (void)values;
    throw DbError(-1, "這個連線不接受繫結的參數", statement);
  }
  virtual ResultSet QueryBound(const std::string& statement, const std::vector<DbValue>& values) {
    (void)values;
    throw DbError(-1, "這個連線不接受繫結的參數", statement);
  }
  virtual void Begin() = 0;
  // Begins a unit of work if no other writer holds the database now; false
  // when one does (SQLite's single writer), after a short wait. A server
  // database always begins at once.
  virtual bool TryBegin() {
    Begin();
    return true;
  }
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // The tier's bound on one statement: one that runs longer fails (MariaDB's
  // max_statement_time; on SQLite a progress handler, and the same bound on
  // waiting for another writer). The direct program sets none.
  virtual void LimitStatementTime(int seconds) = 0;
  // From another thread: ends the statement running now, so that a tier
  // that is told to stop does stop.
  virtual void InterruptStatement() = 0;
  // Makes the session as a new connection's: no unit of work open, nothing
  // that a statement left behind (variables, named locks, changed session
  // settings), the driver's own settings again. For a connection that
  // serves one request after another (the tier's pool). Throws DbError.
  virtual void ResetSession() = 0;
};

// A statement built with "?" marks and the values they take, in order: how
// the program's own statements carry a client's or clerk's values.
struct BoundStatement {
  std::string text;
  std::vector<DbValue> values;
};
inline void ExecuteBound(Connection& connection, const BoundStatement& statement) {
  connection.ExecuteBound(statement.text, statement.values);
}
inline ResultSet QueryBound(Connection& connection, const BoundStatement& statement) {
  return connection.QueryBound(statement.text, statement.values);
}

// Tells Transaction that its unit of work was begun already.
struct AlreadyBegun {};

// Opens a connection from an ADO/ODBC-style string of key=value pairs
// separated by ";" (keys in any case): "Driver=SQLite3;Database=PATH" (PATH
// relative to appFolder when not absolute) or
// "Driver=MariaDB;Server=H;Port=N;Socket=S;Database=D;Uid=U;Pwd=P" (MySQL
// accepted as a synonym). Throws DbError for an unknown driver or a
// database that cannot be opened; the error text never shows the password.
std::unique_ptr<Connection> OpenDirectConnection(const std::string& connectionString, const std::string& appFolder);

class ConnectionString;
// Whether the string names the SQLite driver, and the database file it
// names as the opening reads it: relative to appFolder when not absolute;
// "" when it names none.
bool NamesSqlite(const ConnectionString& settings);
std::string SqliteDatabasePath(const ConnectionString& settings, const std::string& appFolder);

// One unit of work: rolls back in its destructor unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(connection) { connection_.Begin(); }
  // Takes over a unit of work begun through TryBegin.
  Transaction(Connection& connection, AlreadyBegun) : connection_(connection) {}
  ~Transaction() {
    if (committed_) return;
    try {
      connection_.Rollback();
    } catch (...) {
      // The statement error that brought us here is the one to report.
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    if (!committed_) connection_.Commit();
    committed_ = true;
  }

 private:
  Connection& connection_;
  bool committed_ = false;
};

}  // namespace tq
