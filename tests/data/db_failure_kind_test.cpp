// The kind of a failure as the driver stamps it, each failure met for real:
// the callers decide by the kind (run the class again, fail the classes
// still to come), so the driver's reading of its database's numbers is what
// must hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/connection.h"
#include "data/db_error.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"
#include "support/test_account.h"

namespace tq {
namespace {

using test::DatabaseKind;

// A fresh database with one row, a connection to it and the admin's.
struct World {
  explicit World(DatabaseKind kind) : database(kind, folder) {
    database.Admin().Execute("CREATE TABLE K (K VARCHAR(4) NOT NULL PRIMARY KEY, N INTEGER)");
    database.Admin().Execute("INSERT INTO K VALUES ('a', 1)");
    connection = Open(database.ConnectionString());
  }
  std::unique_ptr<Connection> Open(const std::string& connectionString) const {
    return OpenDirectConnection(connectionString, folder.AppFolder());
  }
  Connection& Admin() { return database.Admin(); }

  test::TempFolder folder;
  test::TestDatabase database;
  std::unique_ptr<Connection> connection;
};

struct FailureCase {
  const char* name;
  DatabaseKind database;
  // Meets the failure; the statement that failed throws.
  std::function<void(World&)> meet;
  DbFailureKind kind;
};

class DbFailureKindTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DbFailureKindTest, TheDriverStampsTheKindOfTheFailure) {
  TQ_REQUIRE_DATABASE(GetParam().database);
  World world(GetParam().database);
  try {
    GetParam().meet(world);
    FAIL() << "nothing failed";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Kind(), GetParam().kind) << error.Number() << " " << error.Description();
  }
}

void DuplicateKey(World& world) { world.connection->Execute("INSERT INTO K VALUES ('a', 2)"); }

// The admin's unit of work writes the row the connection then writes.
void WriteTheHeldRow(World& world) {
  world.Admin().Begin();
  world.Admin().Execute("UPDATE K SET N = 2 WHERE K = 'a'");
  struct RollBackAtEnd {
    Connection& admin;
    ~RollBackAtEnd() {
      try {
        admin.Rollback();
      } catch (...) {
        // The database is dropped with the test.
      }
    }
  } rollBack{world.Admin()};
  world.connection->Execute("UPDATE K SET N = 3 WHERE K = 'a'");
}

void KilledConnection(World& world) {
  const std::string id = world.connection->Query("SELECT CONNECTION_ID()").Value(0).value_or("0");
  world.Admin().Execute("KILL CONNECTION " + id);
  world.connection->Query("SELECT COUNT(*) FROM K");
}

// An account with no right on the table.
void AccountWithoutTheRight(World& world) {
  const test::TestAccount noRights(world.Admin(), world.database.ConnectionString(), "tq_norights");
  const std::unique_ptr<Connection> plain = world.Open(noRights.ConnectionString());
  plain->Query("SELECT N FROM K");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DbFailureKindTest,
    ::testing::Values(
        FailureCase{"SqliteDuplicateKey", DatabaseKind::SQLite, DuplicateKey, DbFailureKind::Other},
        FailureCase{"SqliteAnotherWriterHoldsTheFile", DatabaseKind::SQLite,
                    [](World& world) {
                      world.connection->Query("PRAGMA busy_timeout = 0");
                      WriteTheHeldRow(world);
                    },
                    DbFailureKind::Busy},
        FailureCase{"SqliteWriteRefused", DatabaseKind::SQLite,
                    [](World& world) {
                      world.connection->Query("PRAGMA query_only = 1");
                      DuplicateKey(world);
                    },
                    DbFailureKind::Refused},
        FailureCase{"MariaDbDuplicateKey", DatabaseKind::MariaDB, DuplicateKey, DbFailureKind::Other},
        FailureCase{"MariaDbLockWaitRanOut", DatabaseKind::MariaDB,
                    [](World& world) {
                      world.connection->Execute("SET SESSION innodb_lock_wait_timeout = 1");
                      WriteTheHeldRow(world);
                    },
                    DbFailureKind::Conflict},
        FailureCase{"MariaDbStatementPastItsTimeOut", DatabaseKind::MariaDB,
                    [](World& world) {
                      world.connection->Execute("SET SESSION max_statement_time = 0.1");
                      world.connection->Query("SELECT SLEEP(5)");
                    },
                    DbFailureKind::TimeOut},
        FailureCase{"MariaDbKilledConnection", DatabaseKind::MariaDB, KilledConnection,
                    DbFailureKind::ConnectionLost},
        FailureCase{"MariaDbAccountWithoutTheRight", DatabaseKind::MariaDB, AccountWithoutTheRight,
                    DbFailureKind::Refused}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq
