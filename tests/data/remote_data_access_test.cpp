// The four data operations in the remote mode, against a stand-in tier that
// works on a real SQLite database.
#include <gtest/gtest.h>

#include "common/host.h"
#include "data/data_access.h"
#include "data/sql_error_box.h"
#include "data/sqlite_connection.h"
#include "data/statement_signing.h"
#include "remote_tier_stand_in.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"

namespace tq {
namespace {

class RemoteDataAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSqliteFile((folder_.Path() / "tier.db").string());
    database_ = OpenDirectConnection("Driver=SQLite3;Database=tier.db", folder_.AppFolder());
    database_->Execute("CREATE TABLE FNC01 (K VARCHAR(4), N INTEGER)");
    database_->Execute("INSERT INTO FNC01 VALUES ('a', 1)");
    database_->Execute("INSERT INTO FNC01 VALUES ('b', 2)");
    context_.AccessMode = AccessMode::Remote;
    context_.ConnectionText = "http://tier.example/fees";
    context_.SigningWeights = WeightsOfLine("學費Weights-0123");
    // The tier does not own the database; database_ is declared before it and so is destroyed
    // after it.
    tier_.database = database_.get();
    tier_.weights = context_.SigningWeights;
    data_.SetRemoteObjectFactory(tier_.Factory());
  }
  // Builds the text expected on the wire: the signature comes first, directly followed by the
  // unchanged statement.
  std::string Signed(const std::string& statement) const {
    return StatementSignature(statement, context_.SigningWeights) + statement;
  }

  test::TempFolder folder_;
  std::unique_ptr<Connection> database_;
  test::RemoteTierStandIn tier_;
  ProgramContext context_;
  test::RecordingHost host_;
  DataAccess data_{context_, host_};
};

TEST_F(RemoteDataAccessTest, StatementIsSignedAndCarriedOut) {
  const std::string statement = "UPDATE FNC01 SET N=5 WHERE K='a'";
  EXPECT_TRUE(data_.ExecuteStatement(statement));
  ASSERT_EQ(tier_.calls.size(), 1u);
  EXPECT_EQ(tier_.calls[0].operation, "proc_data");
  EXPECT_EQ(tier_.calls[0].signedStatement, Signed(statement));
  EXPECT_EQ(tier_.calls[0].connectionKey, std::nullopt);  // no key: one argument
  EXPECT_EQ(tier_.addresses, (std::vector<std::string>{"http://tier.example/fees"}));
  // Reads the change back through the tier, which adds a second call and address; the checks on
  // the single call therefore come before it.
  EXPECT_EQ(data_.QueryScalar("SELECT N FROM FNC01 WHERE K='a'"), "5");
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_EQ(tier_.objectsAlive, 0);
}

TEST_F(RemoteDataAccessTest, TheKeyGoesAlongWhenThereIsOne) {
  // Set after SetUp, which leaves the key out; it is picked up from the context at the time of the
  // operation.
  context_.ConnectionKey = "key-01";
  // Two rows were inserted, so the count comes back as the text "2".
  EXPECT_EQ(data_.LookupValues("Count(*)", "FNC01"), "2");
  ASSERT_EQ(tier_.calls.size(), 1u);
  EXPECT_EQ(tier_.calls[0].operation, "Qry_Data");
  EXPECT_EQ(tier_.calls[0].connectionKey, std::optional<std::string>("key-01"));
}

TEST_F(RemoteDataAccessTest, RefusedStatementShowsOneBoxAndTheCallerGoesOn) {
  // The failure holds for the next call only, which is why the count further down succeeds again.
  tier_.nextFailure = test::NextRemoteFailure::Refuse;
  EXPECT_FALSE(data_.ExecuteStatement("DELETE FROM FNC01"));
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].text, "執行失敗！");
  EXPECT_EQ(host_.boxes[0].caption, kAppTitle);
  EXPECT_EQ(host_.boxes[0].icon, MessageIcon::Warning);
  // Both rows are still there: the refused DELETE changed nothing, and the same data_ can go on
  // working.
  EXPECT_EQ(data_.QueryScalar("SELECT COUNT(*) FROM FNC01"), "2");
  EXPECT_EQ(tier_.objectsAlive, 0);
}

TEST_F(RemoteDataAccessTest, TimeOutShowsTheTimeOutBoxWithTheSignedStatement) {
  const std::string statement = "DELETE FROM FNC01 WHERE K='a'";
  tier_.nextFailure = test::NextRemoteFailure::TimeOut;
  EXPECT_FALSE(data_.ExecuteStatement(statement));
  // A refusal gives one box, but an error gives two: the general message first, then the details
  // with the signed statement.
  ASSERT_EQ(host_.boxes.size(), 2u);
  EXPECT_EQ(host_.boxes[0].text, "執行失敗！");
  EXPECT_EQ(host_.boxes[1].text,
            "網路壅塞造成功能並未執行成功，請將此狀況告知系統人員：\r\r逾時\r\r" + Signed(statement));
  EXPECT_EQ(host_.boxes[1].caption, "SQL 問題");
  EXPECT_EQ(host_.boxes[1].icon, MessageIcon::Error);
  EXPECT_EQ(tier_.objectsAlive, 0);
}

TEST_F(RemoteDataAccessTest, OtherErrorShowsItsNumber) {
  const std::string statement = "DELETE FROM FNC01";
  tier_.nextFailure = test::NextRemoteFailure::OtherError;
  EXPECT_FALSE(data_.ExecuteStatement(statement));
  ASSERT_EQ(host_.boxes.size(), 2u);
  EXPECT_EQ(host_.boxes[0].text, "執行失敗！");
  // The number stands on its own line before the description, unlike in the time-out box, which
  // shows no number.
  EXPECT_EQ(host_.boxes[1].text,
            "執行錯誤，請將此狀況告知系統人員：\r\rError Code:-2147217900\r語法錯誤\r\r" + Signed(statement));
  EXPECT_EQ(host_.boxes[1].caption, "SQL 問題");
  EXPECT_EQ(host_.boxes[1].icon, MessageIcon::Error);
}

TEST_F(RemoteDataAccessTest, SameTextIsSentTwiceWithTheSameSignature) {
  const std::string statement = "SELECT N FROM FNC01 WHERE K='b'";
  EXPECT_EQ(data_.QueryScalar(statement), "2");
  EXPECT_EQ(data_.QueryScalar(statement), "2");
  EXPECT_EQ(statement, "SELECT N FROM FNC01 WHERE K='b'");
  ASSERT_EQ(tier_.calls.size(), 2u);
  // The signature depends only on the text and the weights, with no time or counter in it, so a
  // repeated statement is byte for byte the same.
  EXPECT_EQ(tier_.calls[0].signedStatement, tier_.calls[1].signedStatement);
  EXPECT_EQ(tier_.calls[0].signedStatement, Signed(statement));
}

TEST_F(RemoteDataAccessTest, EveryOperationHasItsOwnRemoteObject) {
  // The first of three objects. The result set keeps it alive until ReleaseDataObjects, while the
  // DELETE and the lookup each make one and release it before they return: three created, none
  // left.
  data_.OpenQuery("SELECT K FROM FNC01 ORDER BY K");
  EXPECT_EQ(tier_.objectsAlive, 1);  // it lives as long as the result set
  EXPECT_EQ(data_.SharedResultSet().RecordCount(), 2);
  data_.ReleaseDataObjects();
  EXPECT_EQ(tier_.objectsAlive, 0);
  EXPECT_FALSE(data_.HasSharedResultSet());
  data_.ExecuteStatement("DELETE FROM FNC01 WHERE K='b'");
  EXPECT_EQ(data_.LookupValues("K", "FNC01"), "a");
  EXPECT_EQ(tier_.objectsCreated, 3);
  EXPECT_EQ(tier_.objectsAlive, 0);
}

TEST_F(RemoteDataAccessTest, FailedQueryIsRaised) {
  tier_.nextFailure = test::NextRemoteFailure::OtherError;
  // A query has no value to give back on failure, so the caller gets the exception and no box is
  // shown, unlike with ExecuteStatement.
  EXPECT_THROW(data_.QueryScalar("SELECT COUNT(*) FROM FNC01"), DbError);
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_EQ(tier_.objectsAlive, 0);
}

// The data objects are made without a call to the tier (which would cost a
// round trip); the operation that meets a tier that cannot be reached
// raises, before anything was sent.
TEST(RemoteWithoutTierTest, AnUnreachableTierIsRaised) {
  // No factory is set here, so the real remote object is used and its connection attempt really
  // fails.
  ProgramContext context;
  context.AccessMode = AccessMode::Remote;
  context.ConnectionText = "http://127.0.0.1:1";  // nothing listens there
  test::RecordingHost host;
  DataAccess data(context, host);
  // Even ExecuteStatement raises here instead of showing a box and returning false.
  EXPECT_THROW(data.ExecuteStatement("DELETE FROM T"), RemoteTierUnreachable);
  EXPECT_THROW(data.QueryScalar("SELECT 1"), RemoteTierUnreachable);
  // A read sent by name must fail in the same way as one sent as a statement.
  EXPECT_THROW(data.QueryScalar(ConnectionTestRead()), RemoteTierUnreachable);
  EXPECT_NO_THROW(data.CreateDataObjects());
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
}  // namespace tq
