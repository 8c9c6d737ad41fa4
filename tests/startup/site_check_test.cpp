// Whether the first class could make the program's tables (the run lock,
// the run record, the prepayments a run offset), told by the site's check
// from a MariaDB account's grants without making them: for every way a
// right to create a table can be granted, the check says what the server
// then does when the account makes each.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "data/connection_string.h"
#include "data/program_tables.h"
#include "data/run_lock.h"
#include "feerun/run_kept_rows.h"
#include "feerun/run_prepayments.h"
#include "feerun/run_record.h"
#include "feedata/schema.h"
#include "startup/site_check.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

using test::DatabaseKind;

// One way of granting, or not granting, the right to create a table. The name becomes the suffix
// of the test's name, so it must be unique and hold only letters, digits and underscores.
struct CreateGrant {
  std::string name;
  // The grants beyond the clerks' rights; {db}, {account} and {role} stand
  // for the database, the account and a role of its own.
  std::vector<std::string> statements;
  // The expected outcome, the same for all four program tables; it is held against the server's
  // own behaviour as well as the check's verdict.
  bool creatable;
};

// Replaces every occurrence of the key. The search resumes behind the inserted value, so a value
// that contained the key would not be replaced again without end: with {db} as d1, "ON {db}.* TO
// {account}" becomes "ON d1.* TO {account}".
std::string Filled(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// Gives each grant a fee database in which everything but the right to create tables is in order,
// so that right alone decides whether the site holds.
class RunLockCreatableTest : public ::testing::TestWithParam<CreateGrant> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(DatabaseKind::MariaDB);
    database_ = std::make_unique<test::TestDatabase>(DatabaseKind::MariaDB, folder_);
    Connection& admin = database_->Admin();
    CreateFeeSchema(admin);
    admin.Execute("INSERT INTO ZTM00 (SYS_ID) VALUES ('TQ')");
    // DEMO is a user, belongs to G1, and G1 holds TQ47150: the chain the permission check follows.
    // Without it the site would fail for another reason.
    admin.Execute("INSERT INTO PMC01 (USER_ID) VALUES ('DEMO')");
    admin.Execute("INSERT INTO PMT03 (USER_ID,GROUP_ID) VALUES ('DEMO','G1')");
    admin.Execute("INSERT INTO PMT01 (GROUP_ID,PROG_ID) VALUES ('G1','TQ47150')");
  }
  void TearDown() override {
    // A SetUp that ended early leaves no database, and so no connection to drop anything through.
    if (!database_) return;
    // Accounts and roles belong to the server, not to the database, and their names repeat from
    // one parameter to the next; one left behind would make the next CREATE USER fail. Each drop
    // has its own try, so a failure of the first does not skip the second.
    for (const std::string& statement : {"DROP USER IF EXISTS " + Account(), "DROP ROLE IF EXISTS " + Role()}) {
      try {
        database_->Admin().Execute(statement);
      } catch (...) {
        // The suite's server is removed with everything in it.
      }
    }
  }
  std::string User() const { return "site_" + std::to_string(getpid()); }
  std::string Account() const { return "'" + User() + "'@'localhost'"; }
  std::string Role() const { return "site_role_" + std::to_string(getpid()); }
  std::string Database() const { return ConnectionString(database_->ConnectionString()).Get("Database"); }
  // Keeps the part of the administrator's string before ";Uid=" and adds the account's own
  // credentials. The cut also loses whatever followed, hence the database is named again.
  std::string AccountConnection() const {
    const std::string connect = database_->ConnectionString();
    return connect.substr(0, connect.find(";Uid=")) + ";Uid=" + User() + ";Pwd=site-pw;Database=" + Database();
  }

  test::TempFolder folder_;
  std::unique_ptr<test::TestDatabase> database_;
};

TEST_P(RunLockCreatableTest, TheCheckSaysWhatTheServerDoes) {
  Connection& admin = database_->Admin();
  admin.Execute("CREATE USER " + Account() + " IDENTIFIED BY 'site-pw'");
  // Rights on rows only, given table by table, so none of them brings CREATE along.
  for (const std::string table : {"TQT08", "TQM05", "TQM06", "TQT01", "TQT02", "TQC05", "TQM02", "TQC02", "PMC01",
                                  "PMT03", "PMT01", "ZTM00"}) {
    admin.Execute("GRANT SELECT, INSERT, UPDATE, DELETE ON " + Database() + "." + table + " TO " + Account());
  }
  // The statements run in their listed order, as a role must exist before it is granted.
  for (const std::string& statement : GetParam().statements) {
    admin.Execute(Filled(Filled(Filled(statement, "{db}", Database()), "{account}", Account()), "{role}", Role()));
  }
  folder_.Write("app/connect.TXT", AccountConnection() + "\r\n");

  test::RecordingHost host;
  const std::vector<SiteFinding> findings = CheckSite(
      {.folders = {.given = (folder_.Path() / "app").string(), .executable = {}}, .argumentText = "DEMO X 01 Y"}, host);
  EXPECT_TRUE(host.boxes.empty());
  for (const ProgramTable* table : {&kRunLockTable, &kRunRecordTable, &kRunPrepaymentTable, &kRunKeptRowTable}) {
    const std::string name(table->name);
    SCOPED_TRACE(name);
    const auto found = std::find_if(findings.begin(), findings.end(), [&](const SiteFinding& finding) {
      return finding.text.rfind("本程式的資料表 " + name, 0) == 0;
    });
    ASSERT_NE(found, findings.end());
    // Asked before the account tries anything: the check must have reached its verdict without
    // creating the table.
    EXPECT_EQ(admin.Query(ProgramTableQuery(name, SqlDialect::MariaDB)).Value(0), "0");

    // What the server does when the account makes the table.
    bool made = true;
    // A fresh login for each table, since a default role becomes active at login. A DbError counts
    // as the server's refusal.
    try {
      OpenDirectConnection(AccountConnection(), "/")->Execute(table->creation(SqlDialect::MariaDB));
    } catch (const DbError&) {
      made = false;
    }
    admin.Execute("DROP TABLE IF EXISTS " + name);
    // The first comparison proves the expectation against the real server, the second holds the
    // check to what that server did.
    EXPECT_EQ(made, GetParam().creatable);
    EXPECT_EQ(found->verdict, made ? FindingVerdict::Holds : FindingVerdict::Fails) << found->text;
  }
  EXPECT_EQ(SiteHolds(findings), GetParam().creatable);
}

// In the patterns \_ is a literal underscore and % any run of characters, so tq\_test\_% fits a
// name beginning tq_test_, while tq\_testx% does not. MariaDB accepts a grant on a table that does
// not exist yet if it includes CREATE, as ALL PRIVILEGES does. A role that is granted but not made
// the default stays inactive after login, so its CREATE does not count.
INSTANTIATE_TEST_SUITE_P(
    Grants, RunLockCreatableTest,
    ::testing::Values(
        CreateGrant{"NoRightToCreate", {}, false},
        CreateGrant{"CreateOnTheDatabase", {"GRANT CREATE ON {db}.* TO {account}"}, true},
        CreateGrant{"CreateOnEveryDatabase", {"GRANT CREATE ON *.* TO {account}"}, true},
        CreateGrant{"CreateOnAPatternTheDatabaseFits", {"GRANT CREATE ON `tq\\_test\\_%`.* TO {account}"}, true},
        CreateGrant{"CreateOnAPatternItDoesNotFit", {"GRANT CREATE ON `tq\\_testx%`.* TO {account}"}, false},
        CreateGrant{"AllPrivilegesOnTheTablesThemselves",
                    {"GRANT ALL PRIVILEGES ON {db}.TQ_RUN_LOCK TO {account}",
                     "GRANT ALL PRIVILEGES ON {db}.TQ_RUN_RECORD TO {account}",
                     "GRANT ALL PRIVILEGES ON {db}.TQ_RUN_PREPAYMENT TO {account}",
                     "GRANT ALL PRIVILEGES ON {db}.TQ_RUN_KEPT_ROW TO {account}"},
                    true},
        CreateGrant{"CreateThroughTheDefaultRole",
                    {"CREATE ROLE {role}", "GRANT CREATE ON {db}.* TO {role}", "GRANT {role} TO {account}",
                     "SET DEFAULT ROLE {role} FOR {account}"},
                    true},
        CreateGrant{"CreateThroughARoleNotInUse",
                    {"CREATE ROLE {role}", "GRANT CREATE ON {db}.* TO {role}", "GRANT {role} TO {account}"},
                    false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tq
