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

INSTANTIATE_TEST_SUITE_P(Databases, RunLockTableTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace tq::test
