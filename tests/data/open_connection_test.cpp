// connect.TXT, the choice of the access mode and the connection test.
#include "data/open_connection.h"

#include <gtest/gtest.h>

#include "common/big5.h"
#include "common/host.h"
#include "data/data_access.h"
#include "remote_tier_stand_in.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

using test::DatabaseKind;

void ExpectOneConnectionFailedBox(const test::RecordingHost& host) {
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "連線失敗！");
  EXPECT_EQ(host.boxes[0].caption, "檢查");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::Information);
}

class DirectOpenConnectionTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    database_ = std::make_unique<test::TestDatabase>(GetParam(), folder_);
    database_->Admin().Execute("CREATE TABLE ZTM00 (ITEM VARCHAR(10))");
  }
  void AddTestRow() { database_->Admin().Execute("INSERT INTO ZTM00 VALUES ('1')"); }
  void WriteConnectFile(const std::string& utf8Text) { folder_.Write("connect.TXT", Utf8ToBig5(utf8Text)); }
  bool Open() { return OpenConnection(data_, folder_.AppFolder()); }

  test::TempFolder folder_;
  std::unique_ptr<test::TestDatabase> database_;
  ProgramContext context_;
  test::RecordingHost host_;
  DataAccess data_{context_, host_};
};

TEST_P(DirectOpenConnectionTest, OpensAndTestsTheHeldConnection) {
  AddTestRow();
  WriteConnectFile(database_->ConnectionString());
  ASSERT_TRUE(Open());
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_EQ(context_.AccessMode, AccessMode::Direct);
  EXPECT_EQ(context_.ConnectionText, database_->ConnectionString());
  EXPECT_EQ(context_.AppFolder, folder_.AppFolder());
  ASSERT_NE(context_.DirectConnection, nullptr);
  EXPECT_EQ(data_.QueryScalar("SELECT COUNT(*) FROM ZTM00"), "1");
}

TEST_P(DirectOpenConnectionTest, ARemarkAfterTheCommaAndASecondLineAreIgnored) {
  AddTestRow();
  WriteConnectFile(database_->ConnectionString() + ",本機資料庫 remark\r\nDriver=Nothing;Database=x\r\n");
  ASSERT_TRUE(Open());
  EXPECT_EQ(context_.ConnectionText, database_->ConnectionString());
  EXPECT_TRUE(host_.boxes.empty());
}

TEST_P(DirectOpenConnectionTest, AnEmptyTestTableIsAFailedConnection) {
  WriteConnectFile(database_->ConnectionString());
  EXPECT_FALSE(Open());
  ExpectOneConnectionFailedBox(host_);
  EXPECT_EQ(context_.DirectConnection, nullptr);
}

TEST_P(DirectOpenConnectionTest, AMissingTestTableIsAFailedConnection) {
  database_->Admin().Execute("DROP TABLE ZTM00");
  WriteConnectFile(database_->ConnectionString());
  EXPECT_FALSE(Open());
  ExpectOneConnectionFailedBox(host_);
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, DirectOpenConnectionTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

class ConnectFileTest : public ::testing::Test {
 protected:
  bool Open() { return OpenConnection(data_, folder_.AppFolder()); }
  test::TempFolder folder_;
  ProgramContext context_;
  test::RecordingHost host_;
  DataAccess data_{context_, host_};
};

TEST_F(ConnectFileTest, AMissingFileFails) {
  EXPECT_FALSE(Open());
  ExpectOneConnectionFailedBox(host_);
  EXPECT_EQ(context_.AppFolder, folder_.AppFolder());
}

TEST_F(ConnectFileTest, AnEmptyFileFails) {
  folder_.Write("connect.TXT", "");
  EXPECT_FALSE(Open());
  ExpectOneConnectionFailedBox(host_);
}

TEST_F(ConnectFileTest, AnUnknownDriverFails) {
  folder_.Write("connect.TXT", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=fees.mdb\r\n");
  EXPECT_FALSE(Open());
  ExpectOneConnectionFailedBox(host_);
}

TEST_F(ConnectFileTest, ADatabaseThatCannotBeOpenedFails) {
  folder_.Write("connect.TXT", "Driver=SQLite3;Database=no/such/folder/fees.db");
  EXPECT_FALSE(Open());
  ExpectOneConnectionFailedBox(host_);
}

TEST_F(ConnectFileTest, ABig5PathNamesTheFileInUtf8) {
  {
    auto setup = OpenDirectConnection("Driver=SQLite3;Database=學費資料.db", folder_.AppFolder());
    setup->Execute("CREATE TABLE ZTM00 (ITEM VARCHAR(10))");
    setup->Execute("INSERT INTO ZTM00 VALUES ('1')");
  }
  folder_.Write("connect.TXT", Utf8ToBig5("Driver=SQLite3;Database=學費資料.db,學費"));
  EXPECT_TRUE(Open());
  EXPECT_EQ(context_.ConnectionText, "Driver=SQLite3;Database=學費資料.db");
  EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(ConnectFileTest, TheProgramFolderGetsItsSlash) {
  folder_.Write("connect.TXT", "Driver=SQLite3;Database=fees.db");
  std::string folder = folder_.AppFolder();
  folder.pop_back();
  EXPECT_FALSE(OpenConnection(data_, folder));  // fees.db is created empty: no ZTM00
  EXPECT_EQ(context_.AppFolder, folder_.AppFolder());
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "fees.db"));
}

TEST(RemoteAddressTest, OnlyTheFirstFourLettersCount) {
  EXPECT_TRUE(IsRemoteAddress("http://tier/fees"));
  EXPECT_TRUE(IsRemoteAddress("HTTP://TIER"));
  EXPECT_TRUE(IsRemoteAddress("https://tier"));
  EXPECT_TRUE(IsRemoteAddress("hTtP"));
  EXPECT_FALSE(IsRemoteAddress("htt"));
  EXPECT_FALSE(IsRemoteAddress(" http://tier"));
  EXPECT_FALSE(IsRemoteAddress("Driver=SQLite3;Database=http.db"));
}

class RemoteOpenConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tierDatabase_ = OpenDirectConnection("Driver=SQLite3;Database=tier.db", folder_.AppFolder());
    tierDatabase_->Execute("CREATE TABLE FNC01 (ITEM VARCHAR(10))");
    tier_.database = tierDatabase_.get();
    tier_.weights = WeightsOfLine("遠端Weights");
    data_.SetRemoteObjectFactory(tier_.Factory());
  }
  std::string AppFolder() const { return folder_.AppFolder() + "bin/"; }
  void WriteFiles(const std::string& address) {
    folder_.Write("bin/connect.TXT", Utf8ToBig5(address + ",遠端\r\n"));
    folder_.Write("Report/Enc.rpt", Utf8ToBig5("遠端Weights\r\nkey-7\r\n"));
  }

  test::TempFolder folder_;
  std::unique_ptr<Connection> tierDatabase_;
  test::RemoteTierStandIn tier_;
  ProgramContext context_;
  test::RecordingHost host_;
  DataAccess data_{context_, host_};
};

TEST_F(RemoteOpenConnectionTest, AnHttpAddressTestsFnc01ThroughTheTier) {
  tierDatabase_->Execute("INSERT INTO FNC01 VALUES ('1')");
  for (const std::string address : {"http://tier.example/fees", "HTTP://TIER.EXAMPLE", "https://tier.example"}) {
    WriteFiles(address);
    tier_.calls.clear();
    ASSERT_TRUE(OpenConnection(data_, AppFolder())) << address;
    EXPECT_EQ(context_.AccessMode, AccessMode::Remote);
    EXPECT_EQ(context_.ConnectionText, address);
    EXPECT_EQ(context_.ConnectionKey, "key-7");
    EXPECT_EQ(context_.SigningWeights, WeightsOfLine("遠端Weights"));
    EXPECT_EQ(context_.DirectConnection, nullptr);
    ASSERT_EQ(tier_.calls.size(), 1u);
    EXPECT_EQ(tier_.calls[0].signedStatement.substr(10), "select Count(*) from FNC01");
    EXPECT_EQ(tier_.calls[0].connectionKey, std::optional<std::string>("key-7"));
  }
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_EQ(tier_.objectsAlive, 0);
}

TEST_F(RemoteOpenConnectionTest, AnEmptyFnc01Fails) {
  WriteFiles("http://tier.example");
  EXPECT_FALSE(OpenConnection(data_, AppFolder()));
  ExpectOneConnectionFailedBox(host_);
}

TEST_F(RemoteOpenConnectionTest, AMissingSigningFileFails) {
  tierDatabase_->Execute("INSERT INTO FNC01 VALUES ('1')");
  folder_.Write("bin/connect.TXT", "http://tier.example");
  EXPECT_FALSE(OpenConnection(data_, AppFolder()));
  ExpectOneConnectionFailedBox(host_);
  EXPECT_TRUE(tier_.calls.empty());
}

TEST_F(RemoteOpenConnectionTest, AnUnreachableTierFails) {
  tierDatabase_->Execute("INSERT INTO FNC01 VALUES ('1')");
  WriteFiles("http://tier.example");
  data_.SetRemoteObjectFactory(nullptr);
  EXPECT_FALSE(OpenConnection(data_, AppFolder()));
  ExpectOneConnectionFailedBox(host_);
}

}  // namespace
}  // namespace tq
