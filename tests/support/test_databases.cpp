/*
 * Gives a data test an empty database of either kind, and turns tables into sorted text to compare
 * before and after. The constructor creates the database, builds its connection string and opens
 * the admin connection; the destructor closes that first, then drops a MariaDB database. The
 * MariaDB path needs TQ_TEST_MARIADB_SOCKET set.
 */
#include "support/test_databases.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>

#include "data/run_lock.h"
#include "feedata/schema.h"

#include "data/sqlite_connection.h"

namespace tq::test {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from null, so an unset variable reads as empty.
  return value ? value : "";
}

std::string MariaDbServerPart() {
  return "Driver=MariaDB;Socket=" + Env("TQ_TEST_MARIADB_SOCKET") + ";Uid=root;Pwd=";
}

}  // namespace

std::string KindName(DatabaseKind kind) { return kind == DatabaseKind::SQLite ? "SQLite" : "MariaDB"; }

std::vector<DatabaseKind> AllDatabaseKinds() { return {DatabaseKind::SQLite, DatabaseKind::MariaDB}; }

bool MariaDbAvailable() { return !Env("TQ_TEST_MARIADB_SOCKET").empty(); }

bool RunningUnderCi() { return Env("CI") == "true"; }

TestDatabase::TestDatabase(DatabaseKind kind, const TempFolder& folder) : kind_(kind) {
  if (kind == DatabaseKind::SQLite) {
    // The driver opens only files that exist.
    CreateSqliteFile((folder.Path() / "test.db").string());
    connectionString_ = "Driver=SQLite3;Database=" + (folder.Path() / "test.db").string();
  } else {
    static std::atomic<int> counter{0};
    // The process id separates test programs running side by side, the counter the databases
    // within one: process 4711 makes tq_test_4711_0, then tq_test_4711_1.
    mariaDbName_ = "tq_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    auto server = OpenDirectConnection(MariaDbServerPart(), folder.AppFolder());
    // Process ids are reused, so a killed run may have left this name behind.
    server->Execute("DROP DATABASE IF EXISTS " + mariaDbName_);
    server->Execute("CREATE DATABASE " + mariaDbName_ + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
    connectionString_ = MariaDbServerPart() + ";Database=" + mariaDbName_;
  }
  admin_ = OpenDirectConnection(connectionString_, folder.AppFolder());
}

TestDatabase::~TestDatabase() {
  // A transaction still open here would hold locks that the DROP below waits for.
  admin_.reset();
  // The name stays empty for SQLite, whose file goes with the temporary folder.
  if (!mariaDbName_.empty()) {
    try {
      auto server = OpenDirectConnection(MariaDbServerPart(), "/");
      server->Execute("DROP DATABASE IF EXISTS " + mariaDbName_);
    } catch (...) {
      // The server is stopped by scripts/test in any case.
    }
  }
}

namespace {

// Each table's rows as text, sorted; with a branch, the tables that hold a
// branch column as far as that branch's rows go.
std::vector<std::string> DumpOf(Connection& connection, const std::vector<std::string>& tables,
                                const std::string& branch = "") {
  static const std::set<std::string> byBranch = {"TQT08", "TQM05", "TQM06", "TQT01", "TQT02", "TQC05", "TQM02"};
  std::vector<std::string> rows;
  for (const std::string& table : tables) {
    std::string query = "SELECT * FROM " + table;
    if (!branch.empty() && byBranch.count(table) > 0) query += " WHERE BRANCH = '" + branch + "'";
    const ResultSet result = connection.Query(query);
    for (const DbRow& row : result.Rows()) {
      std::string text = table;
      // The table name keeps like rows of different tables apart: '01' and a null in TQC05 give
      // TQC05|01|NULL.
      for (const DbValue& value : row) text += "|" + value.value_or("NULL");
      rows.push_back(text);
    }
  }
  // The queries have no ORDER BY, so row order may vary between calls and databases.
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

std::vector<std::string> DumpTables(Connection& connection) {
  std::vector<std::string> tables = FeeTableNames();
  // The program's own table, once a run has made it.
  if (connection.Query(RunLockTableQuery(connection.Dialect())).Value(0).value_or("0") != "0") {
    // DumpOf would fail on a missing table; an empty one adds no text, so its creation alone
    // changes no dump.
    tables.push_back("TQ_RUN_LOCK");
  }
  return DumpOf(connection, tables);
}

std::vector<std::string> DumpSchoolTables(Connection& connection, const std::string& branch) {
  return DumpOf(connection, FeeTableNames(), branch);
}

}  // namespace tq::test
