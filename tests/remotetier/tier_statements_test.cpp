// The tier's own statements (its request record, the run lock and the
// lease) carry what a client sent as bound values: a request ID, class,
// holder or outcome with quotes, backslashes and a NUL is kept exactly and
// changes nothing else, also on a session that reads backslashes as escapes.
#include <gtest/gtest.h>

#include "data/run_lock.h"
#include "remotetier/run_leases.h"
#include "remotetier/run_requests.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq::tier {
namespace {

using test::DatabaseKind;

// Each test writes through the tier's own functions on the admin connection of its own test
// database, then reads the values back and counts rows, so a changed value and a stray row both
// show. The text starts with 0 and a quote, so a value cut off at the quote would become plain
// "0", and both tests use "0" as a neighbour that must stay apart. The NUL is added as a char
// because a string made from a literal would end there.
const std::string kHostile = std::string("0'\\'; --") + '\0' + "x";

class TierStatementsTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    db_ = std::make_unique<test::TestDatabase>(GetParam(), folder_);
    if (GetParam() == DatabaseKind::MariaDB) {
      // What pasted texts were safe only without.
      Db().Execute("SET SESSION sql_mode = REPLACE(@@SESSION.sql_mode, 'NO_BACKSLASH_ESCAPES', '')");
      // The server gets two backslashes between the quotes: length 1 means they are read as one
      // escaped backslash, 2 would mean the mode is still on.
      ASSERT_EQ(Scalar("SELECT LENGTH('\\\\')"), "1");
    }
  }
  Connection& Db() { return db_->Admin(); }
  std::string Scalar(const std::string& query) { return Db().Query(query).Value(0).value_or("NULL"); }

  test::TempFolder folder_;
  // Declared after the folder it is built in, so it is destroyed first.
  std::unique_ptr<test::TestDatabase> db_;
};

TEST_P(TierStatementsTest, TheRequestRecordKeepsAClientsValuesExactly) {
  EnsureRunRequestTable(Db());
  const std::string requestId = kHostile + "id";
  EXPECT_EQ(TakeRequestId(Db(), requestId, "digest"), RequestIdTaken::Now);
  EXPECT_EQ(TakeRequestId(Db(), requestId, "digest"), RequestIdTaken::BySameRequest);
  // The ID is the same but the digest differs, so this is another request and not a repeat.
  EXPECT_EQ(TakeRequestId(Db(), requestId, kHostile), RequestIdTaken::ByAnother);
  EXPECT_EQ(TakeRequestId(Db(), "0", "digest"), RequestIdTaken::Now);

  const RequestedClass requested{.requestId = requestId, .classNo = kHostile};
  ExecuteBound(Db(), RunRequestRecording(requested, kHostile, true, kHostile + "outcome", Db().Dialect()));
  const std::optional<RunRequestRow> row = ReadRunRequest(Db(), requested);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->digest, kHostile);
  EXPECT_TRUE(row->done);
  EXPECT_EQ(row->outcome, kHostile + "outcome");
  EXPECT_FALSE(ReadRunRequest(Db(), {.requestId = requestId, .classNo = "0"}));
  // One row for each of the two IDs taken and one for the recorded class; the repeated takes added
  // none.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_REQUEST"), "3");
}

TEST_P(TierStatementsTest, TheRunLockAndTheLeaseKeepAClientsValuesExactly) {
  EnsureRunLockTable(Db());
  const ClassMonthKey key{.branch = "0'\\", .classNo = kHostile, .feeYm = "200505"};
  // This is the other key with branch and class cut at their first quote, so a statement that
  // broke off there would hit this row.
  const ClassMonthKey neighbour{.branch = "0", .classNo = "0", .feeYm = "200505"};
  ClaimRunLockRow(Db(), neighbour, "DEMO");
  {
    // The block ends the named lock before the lease on the same key is asked for.
    const NamedClassLock named(Db(), key);
    EXPECT_TRUE(named.Held());
  }
  const LeaseAnswer lease = TakeRunLease(Db(), {.key = key, .holder = kHostile + "holder"}, 60);
  ASSERT_TRUE(lease.lease.granted);
  EXPECT_EQ(RunLockHolder(Db(), key), kHostile + "holder");
  EXPECT_FALSE(TakeRunLease(Db(), {.key = key, .holder = "DEMO"}, 60).lease.granted);
  EXPECT_TRUE(KeepRunLease(Db(), {.key = key, .leaseId = lease.lease.leaseId}, 60));
  FreeRunLease(Db(), lease.lease.leaseId);
  // A freed lease cannot be kept alive again, even with its right ID.
  EXPECT_FALSE(KeepRunLease(Db(), {.key = key, .leaseId = lease.lease.leaseId}, 60));
  EXPECT_EQ(RunLockHolder(Db(), neighbour), "DEMO");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_LOCK WHERE LEASE_ID <> ''"), "0");
}

INSTANTIATE_TEST_SUITE_P(Databases, TierStatementsTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

}  // namespace
}  // namespace tq::tier
