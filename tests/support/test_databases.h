#pragma once
// The two databases every data test runs on: a SQLite file in a temporary
// folder, and a fresh database on the test MariaDB server that scripts/test
// starts (its socket in TQ_TEST_MARIADB_SOCKET).
#include <memory>
#include <string>
#include <vector>

#include "data/connection.h"
#include "support/temp_folder.h"

namespace tq::test {

enum class DatabaseKind { SQLite, MariaDB };
std::string KindName(DatabaseKind kind);
// Both kinds, for INSTANTIATE_TEST_SUITE_P.
std::vector<DatabaseKind> AllDatabaseKinds();

// True when the MariaDB tests can run. Under CI (CI=true) a missing server
// fails the test instead of skipping it.
bool MariaDbAvailable();

// Skips the current test when the server is missing outside CI; fails it in CI.
#define TQ_REQUIRE_DATABASE(kind)                                                   \
  do {                                                                              \
    if ((kind) == ::tq::test::DatabaseKind::MariaDB && !::tq::test::MariaDbAvailable()) { \
      if (::tq::test::RunningUnderCi()) FAIL() << "the test MariaDB server is not running"; \
      GTEST_SKIP() << "no test MariaDB server (run scripts/test)";                  \
    }                                                                               \
  } while (0)
bool RunningUnderCi();

// A fresh, empty database of one kind, dropped again at the end.
class TestDatabase {
 public:
  TestDatabase(DatabaseKind kind, const TempFolder& folder);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  DatabaseKind Kind() const { return kind_; }
  // The connection string as connect.TXT would hold it.
  const std::string& ConnectionString() const { return connectionString_; }
  // A separate connection for setting up and inspecting rows.
  Connection& Admin() { return *admin_; }

 private:
  DatabaseKind kind_;
  std::string connectionString_;
  std::string mariaDbName_;
  std::unique_ptr<Connection> admin_;
};

// Every row of every table of the schema, every column, as sorted texts:
// what a dump of the database holds, to compare a database before and after.
std::vector<std::string> DumpTables(Connection& connection);
// The same of the school's tables alone, without the program's own (run
// lock, run record, prepayments a run offset), which a run writes into
// for good; with a branch, the tables that hold a branch column as far as
// that branch's rows go.
std::vector<std::string> DumpSchoolTables(Connection& connection, const std::string& branch = "");

}  // namespace tq::test
