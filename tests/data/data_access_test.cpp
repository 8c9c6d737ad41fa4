// The four data operations in the direct mode, on both databases.
#include "data/data_access.h"

#include <gtest/gtest.h>

#include "data/db_error.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

using test::DatabaseKind;

// The held connection with a note of every text it was given, so that the
// exact statement of an operation can be read back.
class NotingConnection : public Connection {
 public:
  explicit NotingConnection(std::unique_ptr<Connection> real) : real_(std::move(real)) {}
  SqlDialect Dialect() const override { return real_->Dialect(); }
  void Execute(const std::string& statement) override {
    texts.push_back(statement);
    real_->Execute(statement);
  }
  ResultSet Query(const std::string& statement) override {
    texts.push_back(statement);
    return real_->Query(statement);
  }
  ResultSet QueryAtMost(const std::string& statement, size_t mostRows) override {
    texts.push_back(statement);
    return real_->QueryAtMost(statement, mostRows);
  }
  void Begin() override { real_->Begin(); }
  void Commit() override { real_->Commit(); }
  void Rollback() override { real_->Rollback(); }
  void LimitStatementTime(int seconds) override { real_->LimitStatementTime(seconds); }
  void InterruptStatement() override { real_->InterruptStatement(); }
  void ResetSession() override { real_->ResetSession(); }

  std::vector<std::string> texts;

 private:
  std::unique_ptr<Connection> real_;
};

class DirectDataAccessTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    database_ = std::make_unique<test::TestDatabase>(GetParam(), folder_);
    auto noting = std::make_unique<NotingConnection>(
        OpenDirectConnection(database_->ConnectionString(), folder_.AppFolder()));
    connection_ = noting.get();
    context_.AccessMode = AccessMode::Direct;
    context_.DirectConnection = std::move(noting);
    data_ = std::make_unique<DataAccess>(context_, host_);

    Connection& admin = database_->Admin();
    admin.Execute("CREATE TABLE T (A VARCHAR(10), B VARCHAR(10), N INTEGER)");
    admin.Execute("INSERT INTO T VALUES ('a1', 'b1', 1)");
    admin.Execute("INSERT INTO T VALUES ('a2', ' b2 ', 2)");
    admin.Execute("INSERT INTO T VALUES (NULL, 'b3', 3)");
  }
  const std::string& LastText() const { return connection_->texts.back(); }

  test::TempFolder folder_;
  std::unique_ptr<test::TestDatabase> database_;
  NotingConnection* connection_ = nullptr;
  ProgramContext context_;
  test::RecordingHost host_;
  std::unique_ptr<DataAccess> data_;
};

TEST_P(DirectDataAccessTest, QueryScalarTakesTheLastValueThatIsNotNull) {
  EXPECT_EQ(data_->QueryScalar("SELECT COUNT(*) FROM T"), "3");
  EXPECT_EQ(data_->QueryScalar("SELECT A FROM T WHERE N > 5"), "");
  EXPECT_EQ(data_->QueryScalar("SELECT A FROM T ORDER BY N"), "a2");  // the last row holds null
  EXPECT_EQ(data_->QueryScalar("SELECT B FROM T WHERE N = 2"), "b2");  // trimmed
  EXPECT_FALSE(data_->HasSharedResultSet());
  EXPECT_TRUE(host_.boxes.empty());
}

TEST_P(DirectDataAccessTest, LookupValuesJoinsEveryRowAndColumn) {
  EXPECT_EQ(data_->LookupValues("A;B", "T"), "a1;b1;a2;b2;;b3");  // null leaves its place empty
  EXPECT_EQ(LastText(), "select A,B from T");
  EXPECT_EQ(data_->LookupValues("Count(*)", "T"), "3");
  EXPECT_EQ(LastText(), "select Count(*) from T");
  EXPECT_EQ(data_->LookupValues("A|N", "T", " | "), "a1|1|a2|2||3");
  EXPECT_EQ(LastText(), "select A,N from T");
  EXPECT_FALSE(data_->HasSharedResultSet());
}

TEST_P(DirectDataAccessTest, ABlankSeparatorIsRefusedOnceAndTheListsStayWhole) {
  EXPECT_EQ(data_->LookupValues("A", "T", " "), "a1a2");
  EXPECT_EQ(LastText(), "select A from T");
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].text, "參考字串不可以空白！");
}

TEST_P(DirectDataAccessTest, ExecuteStatementCarriesOutTheStatementUnchanged) {
  const std::string statement = "UPDATE T SET B='new' WHERE Left(A,1)='a'";
  EXPECT_TRUE(data_->ExecuteStatement(statement));
  EXPECT_EQ(LastText(), statement);
  EXPECT_EQ(data_->QueryScalar("SELECT COUNT(*) FROM T WHERE B='new'"), "2");
  EXPECT_FALSE(data_->HasSharedResultSet());
}

TEST_P(DirectDataAccessTest, RejectedStatementIsRaisedAndNoBoxIsShown) {
  const std::string statement = "INSERT INTO NO_SUCH_TABLE VALUES (1)";
  try {
    data_->ExecuteStatement(statement);
    FAIL() << "the statement was accepted";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), GetParam() == DatabaseKind::SQLite ? 1 : 1146);
    EXPECT_EQ(error.Statement(), statement);
  }
  EXPECT_THROW(data_->QueryScalar("SELECT NOPE FROM T"), DbError);
  EXPECT_THROW(data_->LookupValues("A", "NO_SUCH_TABLE"), DbError);
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_FALSE(data_->HasSharedResultSet());
}

TEST_P(DirectDataAccessTest, SharedResultSetIsReadRowByRow) {
  data_->OpenQuery("SELECT A, N FROM T ORDER BY N");
  ResultSet& rows = data_->SharedResultSet();
  EXPECT_EQ(rows.RecordCount(), 3);
  std::vector<std::string> seen;
  while (!rows.Eof()) {
    seen.push_back(rows.Value(0).value_or("(null)") + "/" + rows.Value(1).value_or("(null)"));
    rows.MoveNext();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a1/1", "a2/2", "(null)/3"}));
  data_->ReleaseDataObjects();
  EXPECT_FALSE(data_->HasSharedResultSet());
}

TEST_P(DirectDataAccessTest, EveryOperationDiscardsTheOpenResultSet) {
  data_->OpenQuery("SELECT A FROM T ORDER BY N");
  ASSERT_TRUE(data_->HasSharedResultSet());
  EXPECT_EQ(data_->QueryScalar("SELECT COUNT(*) FROM T"), "3");
  EXPECT_FALSE(data_->HasSharedResultSet());
  EXPECT_EQ(data_->SharedResultSet().RecordCount(), 0);

  data_->OpenQuery("SELECT A FROM T");
  data_->ExecuteStatement("DELETE FROM T WHERE N = 3");
  EXPECT_FALSE(data_->HasSharedResultSet());
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, DirectDataAccessTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

TEST(DataAccessWithoutConnectionTest, OperationsRaiseTheMissingConnection) {
  ProgramContext context;
  context.AccessMode = AccessMode::Direct;
  test::RecordingHost host;
  DataAccess data(context, host);
  EXPECT_THROW(data.ExecuteStatement("DELETE FROM T"), DbError);
  EXPECT_THROW(data.QueryScalar("SELECT 1"), DbError);
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
}  // namespace tq
