// The program's own run-lock table: made where a school's database lacks
// it, left as it is where it stands, one row per branch, class and month.
#include <gtest/gtest.h>

#include "data/db_error.h"
#include "data/run_lock.h"
#include "support/test_databases.h"

namespace tq::test {
namespace {

class RunLockTableTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    db_ = std::make_unique<TestDatabase>(GetParam(), folder_);
  }
  Connection& Db() { return db_->Admin(); }
  std::string Scalar(const std::string& query) { return Db().Query(query).Value(0).value_or("NULL"); }

  TempFolder folder_;
  std::unique_ptr<TestDatabase> db_;
};

TEST_P(RunLockTableTest, IsMadeOnceAndKeepsOneRowPerBranchClassAndMonth) {
  const std::string tables = RunLockTableQuery(Db().Dialect());
  ASSERT_EQ(Scalar(tables), "0");
  EnsureRunLockTable(Db());
  ASSERT_EQ(Scalar(tables), "1");
  const std::string claim =
      "INSERT INTO TQ_RUN_LOCK (BRANCH,CLASS_NO,FEE_YM,HOLDER,LEASE_ID,LEASE_UNTIL,CLAIMED_AT) "
      "VALUES ('01','A9401','200505','DEMO','',0,1136073600)";
  Db().Execute(claim);
  // Made already: its rows stay.
  EnsureRunLockTable(Db());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_LOCK"), "1");
  EXPECT_THROW(Db().Execute(claim), DbError);
  // Classes told apart exactly, trailing blanks included.
  Db().Execute("INSERT INTO TQ_RUN_LOCK (BRANCH,CLASS_NO,FEE_YM,HOLDER) VALUES ('01','A9401 ','200505','DEMO')");
  Db().Execute("INSERT INTO TQ_RUN_LOCK (BRANCH,CLASS_NO,FEE_YM,HOLDER) VALUES ('01','A9401','200506','DEMO')");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_LOCK"), "3");
}

// The class's row and its branch's are made before the class's
// transaction, as often as asked, and left as they are when they stand;
// the branch claim then locks the branch's row.
// MariaDB alone: SQLite's file takes one writer at a time.
class RunLockOnMariaDbTest : public RunLockTableTest {};

TEST_P(RunLockOnMariaDbTest, TheClassAndBranchRowsAreMadeOnceAndTheBranchClaimLocksTheBranchRow) {
  EnsureRunLockTable(Db());
  const ClassMonthKey key{.branch = "01", .classNo = "A9401", .feeYm = "200505"};
  const std::vector<ClassMonthKey> rows = {key, BranchClaimKey("01")};
  const BoundStatement making = RunLockRowMaking(rows);
  EXPECT_EQ(making.text,
            "INSERT IGNORE INTO TQ_RUN_LOCK (BRANCH,CLASS_NO,FEE_YM,HOLDER,LEASE_ID,LEASE_UNTIL,CLAIMED_AT) VALUES "
            "(?,?,?,?,?,0,UNIX_TIMESTAMP()),(?,?,?,?,?,0,UNIX_TIMESTAMP())");
  EXPECT_EQ(making.values, (std::vector<DbValue>{"01", "A9401", "200505", "", "", "01", "", "", "", ""}));
  const BoundStatement claim = BranchClaimStatement("01", 1);
  EXPECT_EQ(claim.text,
            "SELECT CLAIMED_AT FROM TQ_RUN_LOCK WHERE BRANCH = ? AND CLASS_NO = ? AND FEE_YM = ? FOR UPDATE WAIT 1");
  EXPECT_EQ(claim.values, (std::vector<DbValue>{"01", "", ""}));
  Db().Execute("INSERT INTO TQ_RUN_LOCK (BRANCH,CLASS_NO,FEE_YM,HOLDER) VALUES ('01','A9401','200505','DEMO')");
  MakeRunLockRows(Db(), rows);
  MakeRunLockRows(Db(), rows);
  MakeRunLockRows(Db(), {{.branch = "01", .classNo = "A9402", .feeYm = "200505"}, BranchClaimKey("01")});
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_LOCK"), "3");
  EXPECT_EQ(Scalar("SELECT HOLDER FROM TQ_RUN_LOCK WHERE CLASS_NO = 'A9401'"), "DEMO");

  std::unique_ptr<Connection> first = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
  std::unique_ptr<Connection> second = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
  Transaction held(*first);
  ASSERT_TRUE(TryClaimBranch(*first, "01", 1));
  {
    Transaction waiting(*second);
    EXPECT_FALSE(TryClaimBranch(*second, "01", 1));
    // Another branch's claim goes by.
    MakeRunLockRows(Db(), {BranchClaimKey("02")});
    EXPECT_TRUE(TryClaimBranch(*second, "02", 1));
  }
  held.Commit();
  Transaction after(*second);
  EXPECT_TRUE(TryClaimBranch(*second, "01", 1));
}

INSTANTIATE_TEST_SUITE_P(Databases, RunLockTableTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });
INSTANTIATE_TEST_SUITE_P(Databases, RunLockOnMariaDbTest, ::testing::Values(DatabaseKind::MariaDB),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace tq::test
