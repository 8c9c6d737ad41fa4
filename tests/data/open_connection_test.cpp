// connect.TXT, the choice of the access mode and the connection test.
#include "data/open_connection.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/big5.h"
#include "common/host.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "data/site_files.h"
#include "data/sqlite_connection.h"
#include "plain_user.h"
#include "remote_tier_stand_in.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

using test::DatabaseKind;

// One box with the error icon: "連線失敗！" on its first line, the cause
// and what to do below it, then what failed, each of `names` somewhere in
// it, and never a password.
void ExpectOneConnectionFailedBox(const test::RecordingHost& host, const std::vector<std::string>& names) {
  // The fatal check guards the reads of boxes[0] below. It leaves this helper alone, so the
  // calling test still runs its later checks.
  ASSERT_EQ(host.boxes.size(), 1u);
  const std::string& text = host.boxes[0].text;
  // Lines in a box are parted by '\r'. A text without one is compared whole, since find then gives
  // npos.
  EXPECT_EQ(text.substr(0, text.find('\r')), "連線失敗！") << text;
  // rfind with position 0 looks at the very start and nowhere else, so this is a "starts with"
  // test; the doubled '\r' is the blank line between heading and cause.
  EXPECT_EQ(text.rfind("連線失敗！\r\r原因：", 0), 0u) << text;
  EXPECT_NE(text.find("\r處理："), std::string::npos) << text;
  for (const std::string& name : names) EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;
  // These literals are what the box is searched for, so a case that means to prove its password
  // stays hidden has to use one of them.
  for (const char* secret : {"s3cret", "wrong-pw-2"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_EQ(host.boxes[0].caption, "檢查");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
}

// Paths of all files and folders below `folder`, sorted because directory iteration has no fixed
// order; two snapshots can then be compared with ==. Names are compared, not contents.
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs each test against a real database of the parameter's kind. Member order matters: database_
// is built in folder_ and goes before it, and data_ keeps company with context_ and host_, which
// must exist before it is constructed.
class DirectOpenConnectionTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    database_ = std::make_unique<test::TestDatabase>(GetParam(), folder_);
    // Left empty on purpose: whether ZTM00 has a row decides if the connection test passes, so a
    // test that wants success calls AddTestRow itself.
    database_->Admin().Execute("CREATE TABLE ZTM00 (ITEM VARCHAR(10))");
  }
  void AddTestRow() { database_->Admin().Execute("INSERT INTO ZTM00 VALUES ('1')"); }
  // The literals here are UTF-8 while the program expects connect.TXT in Big5, so the text is
  // converted on the way to the disk.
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
  // Fatal, because the query below goes through this connection.
  ASSERT_NE(context_.DirectConnection, nullptr);
  EXPECT_EQ(data_.QueryScalar("SELECT COUNT(*) FROM ZTM00"), "1");
}

TEST_P(DirectOpenConnectionTest, ARemarkAfterTheCommaAndASecondLineAreIgnored) {
  AddTestRow();
  // The second line names a driver that does not exist, so reading past the first line would show
  // up as a failure. The comma ends the connection string, and ConnectionText must come out
  // without it.
  WriteConnectFile(database_->ConnectionString() + ",本機資料庫 remark\r\nDriver=Nothing;Database=x\r\n");
  ASSERT_TRUE(Open());
  EXPECT_EQ(context_.ConnectionText, database_->ConnectionString());
  EXPECT_TRUE(host_.boxes.empty());
}

// The table exists and the query on it succeeds, yet zero rows count as failure: the test asks for
// data, not just for an answer.
TEST_P(DirectOpenConnectionTest, AnEmptyTestTableIsAFailedConnection) {
  WriteConnectFile(database_->ConnectionString());
  EXPECT_FALSE(Open());
  ExpectOneConnectionFailedBox(host_, {"連線設定檔：" + folder_.AppFolder() + "connect.TXT",
                                       "連線字串：" + MaskPassword(database_->ConnectionString()),
                                       "測試連線的資料表 ZTM00 沒有資料"});
  // The database itself did open here, so this shows that a connection which fails its test is not
  // left behind in the context.
  EXPECT_EQ(context_.DirectConnection, nullptr);
}

TEST_P(DirectOpenConnectionTest, AMissingTestTableIsAFailedConnection) {
  database_->Admin().Execute("DROP TABLE ZTM00");
  WriteConnectFile(database_->ConnectionString());
  EXPECT_FALSE(Open());
  // The database's own number for a missing table.
  const std::string number = GetParam() == DatabaseKind::SQLite ? "1" : "1146";
  ExpectOneConnectionFailedBox(host_, {"以資料表 ZTM00 測試連線失敗：錯誤 " + number + "：", "ZTM00"});
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, DirectOpenConnectionTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

// A connect.TXT, or none, and what the box must name. In `says`, {app}
// stands for the program folder (ending in "/").
struct ConnectFileCase {
  // Becomes part of the test's name, so letters and digits only, and unique among the cases. The
  // cases use designated initialisers, which must follow the order of these fields.
  const char* name;
  std::optional<std::string> connectFile;  // nullopt: no connect.TXT
  std::vector<std::string> says;
  const char* programFolder = "";          // below the test's folder
  const char* folderInItsPlace = nullptr;  // a folder where connect.TXT should be
};

class ConnectFileTest : public ::testing::TestWithParam<ConnectFileCase> {
 protected:
  // With programFolder "nowhere/" this is a folder that does not exist, since nothing creates it.
  std::string AppFolder() const { return folder_.AppFolder() + GetParam().programFolder; }
  // Puts the program folder in place of each {app}, five characters long: with the folder
  // "/tmp/t1/", "{app}fees.db" becomes "/tmp/t1/fees.db". The search starts over after each
  // replacement, so it ends because the folder's own path does not hold {app}.
  std::string Expanded(std::string text) const {
    for (size_t at = text.find("{app}"); at != std::string::npos; at = text.find("{app}")) {
      text.replace(at, 5, AppFolder());
    }
    return text;
  }
  test::TempFolder folder_;
  ProgramContext context_;
  test::RecordingHost host_;
  DataAccess data_{context_, host_};
};

TEST_P(ConnectFileTest, FailsNamingWhatFailedAndCreatesNothing) {
  // An empty string and nullopt differ: "" writes a file of no bytes, nullopt writes no file at
  // all.
  if (GetParam().connectFile) folder_.Write("connect.TXT", Utf8ToBig5(*GetParam().connectFile));
  // Writing "connect.TXT/readme" turns connect.TXT itself into a folder.
  if (GetParam().folderInItsPlace) folder_.Write(GetParam().folderInItsPlace, "");
  // Taken after the case's own files are in place, so any difference later comes from
  // OpenConnection. SQLite by default makes a missing database file on opening, which the cases
  // naming fees.db would reveal.
  const std::vector<std::string> before = NamesIn(folder_.Path());
  EXPECT_FALSE(OpenConnection(data_, AppFolder()));
  // Whatever else failed, the box must give the full path of the connect.TXT that was looked for;
  // the case's own texts are added to that.
  std::vector<std::string> says = {Expanded("連線設定檔：{app}connect.TXT")};
  for (const std::string& said : GetParam().says) says.push_back(Expanded(said));
  ExpectOneConnectionFailedBox(host_, says);
  EXPECT_EQ(context_.DirectConnection, nullptr);
  EXPECT_EQ(NamesIn(folder_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectFileTest,
    ::testing::Values(
        ConnectFileCase{.name = "NoConnectFile", .connectFile = std::nullopt,
                        .says = {"無法讀取連線設定檔 connect.TXT：檔案不存在"}},
        ConnectFileCase{.name = "NoProgramFolder", .connectFile = std::nullopt,
                        .says = {"無法讀取連線設定檔 connect.TXT：資料夾不存在"}, .programFolder = "nowhere/"},
        ConnectFileCase{.name = "AFolderNamedConnectTxt", .connectFile = std::nullopt,
                        .says = {"無法讀取連線設定檔 connect.TXT：這是資料夾，不是檔案"},
                        .folderInItsPlace = "connect.TXT/readme"},
        ConnectFileCase{.name = "EmptyFile", .connectFile = "", .says = {"connect.TXT 的第一行是空的"}},
        ConnectFileCase{.name = "OnlyARemark", .connectFile = ",本機資料庫\r\nDriver=SQLite3;Database=x.db\r\n",
                        .says = {"connect.TXT 的第一行是空的"}},
        ConnectFileCase{.name = "UnknownDriver", .connectFile = "Driver=Access;Dbq=fees.mdb;Pwd=s3cret\r\n",
                        .says = {"連線字串：Driver=Access;Dbq=fees.mdb;Pwd=***", "不認得的資料庫驅動程式「Access」"}},
        ConnectFileCase{.name = "NoDriver",
                        .connectFile = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=fees.mdb;Password={s3cret;x}",
                        .says = {"Password=***", "連線字串沒有指定資料庫驅動程式（Driver=）"}},
        ConnectFileCase{.name = "SqliteWithoutDatabase", .connectFile = "Driver=SQLite3",
                        .says = {"連線字串沒有指定 SQLite 資料庫檔案（Database=）"}},
        ConnectFileCase{.name = "MissingSqliteFile", .connectFile = "Driver=SQLite3;Database=fees.db",
                        .says = {"無法開啟資料庫：錯誤 14：SQLite 資料庫檔案不存在：{app}fees.db"}},
        ConnectFileCase{.name = "SqliteFileInAMissingFolder", .connectFile = "Driver=SQLite3;Database=no/such/fees.db",
                        .says = {"SQLite 資料庫所在的資料夾不存在：{app}no/such"}},
        ConnectFileCase{.name = "ReadTimeoutNotInSeconds",
                        .connectFile = "Driver=MariaDB;Server=127.0.0.1;ReadTimeout=soon;Pwd=s3cret",
                        .says = {"連線字串的 ReadTimeout 必須是 1 到 86400 的秒數，不是「soon」"}}),
    [](const ::testing::TestParamInfo<ConnectFileCase>& info) { return std::string(info.param.name); });

TEST(ConnectFileWithoutReadRightTest, NamesTheFileThatCannotBeRead) {
  test::TempFolder folder;
  // The child may run as another user and must be able to enter the folder; otherwise the failure
  // would be about the folder and not about the file.
  chmod(folder.Path().c_str(), 0755);
  const std::filesystem::path file = folder.Write("connect.TXT", "Driver=SQLite3;Database=fees.db\r\n");
  // Mode 0 comes after the writing. It stops any user but root, which is why the opening is tried
  // through AsPlainUser.
  chmod(file.c_str(), 0);
  // The child has its own copy of memory, so everything is built inside it and the result comes
  // back as text. Expectations failing in the child would go unseen; "opened" and "<not one box>"
  // instead fail the searches below and are printed with them.
  const std::string box = test::AsPlainUser([&] {
    ProgramContext context;
    test::RecordingHost host;
    DataAccess data(context, host);
    if (OpenConnection(data, folder.AppFolder())) return std::string("opened");
    return host.boxes.size() == 1 ? host.boxes[0].text : std::string("<not one box>");
  });
  EXPECT_NE(box.find("無法讀取連線設定檔 connect.TXT：沒有讀取這個檔案的權限"), std::string::npos) << box;
  EXPECT_NE(box.find(file.string()), std::string::npos) << box;
}

class ConnectFolderTest : public ::testing::Test {
 protected:
  bool Open() { return OpenConnection(data_, folder_.AppFolder()); }
  test::TempFolder folder_;
  ProgramContext context_;
  test::RecordingHost host_;
  DataAccess data_{context_, host_};
};

TEST_F(ConnectFolderTest, ABig5PathNamesTheFileInUtf8) {
  // The file has to exist first, because opening a missing SQLite file is an error here and does
  // not create it.
  CreateSqliteFile((folder_.Path() / "學費資料.db").string());
  {
    // The block closes this connection before the program opens the same file.
    auto setup = OpenDirectConnection("Driver=SQLite3;Database=學費資料.db", folder_.AppFolder());
    setup->Execute("CREATE TABLE ZTM00 (ITEM VARCHAR(10))");
    setup->Execute("INSERT INTO ZTM00 VALUES ('1')");
  }
  // On disk the file name is UTF-8, in connect.TXT it is Big5. Opening succeeds only if the path
  // is converted back before it is used.
  folder_.Write("connect.TXT", Utf8ToBig5("Driver=SQLite3;Database=學費資料.db,學費"));
  EXPECT_TRUE(Open());
  EXPECT_EQ(context_.ConnectionText, "Driver=SQLite3;Database=學費資料.db");
  EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(ConnectFolderTest, TheProgramFolderGetsItsSlash) {
  folder_.Write("connect.TXT", "Driver=SQLite3;Database=fees.db");
  std::string folder = folder_.AppFolder();
  // AppFolder() ends in "/". Without it, joining the folder and "fees.db" would give a name beside
  // the folder, such as "/tmp/t1fees.db".
  folder.pop_back();
  EXPECT_FALSE(OpenConnection(data_, folder));  // fees.db is missing, and is not made
  EXPECT_EQ(context_.AppFolder, folder_.AppFolder());
  ExpectOneConnectionFailedBox(host_, {"SQLite 資料庫檔案不存在：" + folder_.AppFolder() + "fees.db"});
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "fees.db"));
}

// A loopback port that nobody listens on.
unsigned FreeLoopbackPort() {
  // Binding to port 0 lets the system pick an unused port, getsockname tells which one, and
  // closing the socket leaves it with no listener.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address was zeroed and sin_port never set, so the port asked for is 0.
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  // The port is held in network byte order and has to be turned round before it is printed in a
  // connection string.
  return ntohs(address.sin_port);
}

// What the server says, each case with its own number, and the cause and
// cure the box gives in words.
struct ServerRefusal {
  const char* name;
  // A function, because the socket and the user's name are known only when the test runs, long
  // after the cases are registered.
  std::string (*connectionString)(const std::string& socket, const std::string& user);
  const char* number;
  // May hold {user}, filled in by the test; the cure is compared as it stands.
  std::string cause;
  std::string cure;
};

// Has a real server refuse the connection. root_ sets up a user of this run's own and removes it
// afterwards, while the program under test connects through connect.TXT.
class MariaDbRefusalTest : public ::testing::TestWithParam<ServerRefusal> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(DatabaseKind::MariaDB);
    // The variable must be set by now, since a std::string cannot be assigned a null pointer.
    socket_ = std::getenv("TQ_TEST_MARIADB_SOCKET");
    // The process id keeps test runs going on at the same time from dropping each other's user.
    user_ = "tq_pw_" + std::to_string(getpid());
    root_ = OpenDirectConnection("Driver=MariaDB;Socket=" + socket_ + ";Uid=root;Pwd=", "/");
    // A run that was killed leaves its user behind, and process ids come round again; CREATE USER
    // would then fail.
    root_->Execute("DROP USER IF EXISTS '" + user_ + "'@'localhost'");
    // No GRANT follows, and that is what the NoRightToTheDatabase case relies on: the login
    // succeeds, the database is refused.
    root_->Execute("CREATE USER '" + user_ + "'@'localhost' IDENTIFIED BY 'right-pw-1'");
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and root_ is still null then.
    if (root_) root_->Execute("DROP USER IF EXISTS '" + user_ + "'@'localhost'");
  }
  std::string socket_;
  std::string user_;
  std::unique_ptr<Connection> root_;
  test::TempFolder folder_;
  ProgramContext context_;
  test::RecordingHost host_;
  DataAccess data_{context_, host_};
};

TEST_P(MariaDbRefusalTest, TheBoxNamesTheServerTheDatabaseAndTheServersError) {
  const std::string connection = GetParam().connectionString(socket_, user_);
  folder_.Write("connect.TXT", connection + "\r\n");
  EXPECT_FALSE(OpenConnection(data_, folder_.AppFolder()));
  const std::string user = user_;
  // Replaces the first {user} and no more, which is enough as no cause holds it twice.
  auto filled = [&user](std::string text) {
    if (const size_t at = text.find("{user}"); at != std::string::npos) text.replace(at, 6, user);
    return text;
  };
  // The error number is checked along with its closing "：", so "1045" cannot match a longer
  // number.
  ExpectOneConnectionFailedBox(host_, {"連線字串：" + MaskPassword(connection),
                                       std::string("無法開啟資料庫：錯誤 ") + GetParam().number + "：",
                                       "原因：" + filled(GetParam().cause), "處理：" + GetParam().cure});
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MariaDbRefusalTest,
    ::testing::Values(
        ServerRefusal{"WrongPassword",
                      [](const std::string& socket, const std::string& user) {
                        // The user exists, so the password is the one thing wrong.
                        return "Driver=MariaDB;Socket=" + socket + ";Database=mysql;Uid=" + user + ";Pwd=wrong-pw-2";
                      },
                      "1045", "帳號或密碼錯誤：資料庫伺服器不接受帳號 {user} 與 connect.TXT 的密碼（Pwd=）",
                      "請確認 connect.TXT 的 Uid= 與 Pwd="},
        ServerRefusal{"NoRightToTheDatabase",
                      [](const std::string& socket, const std::string& user) {
                        // Same user and database as above with the right password, which moves the
                        // refusal from the login (1045) to the database (1044).
                        return "Driver=MariaDB;Socket=" + socket + ";Database=mysql;Uid=" + user + ";Pwd=right-pw-1";
                      },
                      "1044", "帳號 {user} 沒有使用資料庫 mysql 的權限",
                      "請系統管理者依 /usr/share/doc/tq47150/admin/grants-clerk.sql 授權這個帳號"},
        ServerRefusal{"MissingDatabase",
                      [](const std::string& socket, const std::string&) {
                        // Connects as root because a user without rights would be told 1044,
                        // whether or not the database exists.
                        return "Driver=MariaDB;Socket=" + socket + ";Database=tq_no_such_db;Uid=root;Pwd=";
                      },
                      "1049", "資料庫伺服器上沒有資料庫 tq_no_such_db", "請確認 connect.TXT 的 Database= 是學校學費資料庫的名稱"},
        ServerRefusal{"ServerDown",
                      [](const std::string&, const std::string&) {
                        // Goes over TCP to a port picked as the test runs. Its number cannot be
                        // known in the table, so the expected cause stops just before it.
                        return "Driver=MariaDB;Server=127.0.0.1;Port=" + std::to_string(FreeLoopbackPort()) +
                               ";Database=tq;Uid=clerk;Pwd=s3cret";
                      },
                      "2002", "資料庫伺服器沒有回應：主機 127.0.0.1、連接埠 ", "請系統管理者啟動資料庫伺服器"}),
    [](const ::testing::TestParamInfo<ServerRefusal>& info) { return std::string(info.param.name); });

TEST(RemoteAddressTest, OnlyTheFirstFourLettersCount) {
  EXPECT_TRUE(IsRemoteAddress("http://tier/fees"));
  EXPECT_TRUE(IsRemoteAddress("HTTP://TIER"));
  EXPECT_TRUE(IsRemoteAddress("https://tier"));
  // Four letters in any case are enough, even with no "://" after them.
  EXPECT_TRUE(IsRemoteAddress("hTtP"));
  EXPECT_FALSE(IsRemoteAddress("htt"));
  // The letters must be the very first: a leading blank, or "http" further on as in the next line,
  // makes it a direct connection.
  EXPECT_FALSE(IsRemoteAddress(" http://tier"));
  EXPECT_FALSE(IsRemoteAddress("Driver=SQLite3;Database=http.db"));
}

class RemoteOpenConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSqliteFile((folder_.Path() / "tier.db").string());
    tierDatabase_ = OpenDirectConnection("Driver=SQLite3;Database=tier.db", folder_.AppFolder());
    // Empty, so a test that wants the connection test to pass inserts a row.
    tierDatabase_->Execute("CREATE TABLE FNC01 (ITEM VARCHAR(10))");
    tier_.database = tierDatabase_.get();
    tier_.weights = WeightsOfLine("遠端Weights");
    tier_.requestKey = RequestKeyOf("遠端Weights", "key-7");
    data_.SetRemoteObjectFactory(tier_.Factory());
  }
  // One level down, because the signing file is looked for in a Report folder beside the program's
  // folder, not inside it.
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
    // The address is kept as written, capitals included, though its beginning is recognised in any
    // case.
    EXPECT_EQ(context_.ConnectionText, address);
    EXPECT_EQ(context_.ConnectionKey, "key-7");
    EXPECT_EQ(context_.SigningWeights, WeightsOfLine("遠端Weights"));
    EXPECT_EQ(context_.DirectConnection, nullptr);
    // By name, authenticated under the whole signing file; the key itself
    // does not travel.
    ASSERT_EQ(tier_.calls.size(), 1u);
    // The test goes as a named read and not as a signed statement through Qry_Data.
    EXPECT_EQ(tier_.calls[0].operation, "/read");
    EXPECT_EQ(tier_.calls[0].reads, std::vector<std::string>{"connection_test"});
    EXPECT_EQ(tier_.calls[0].signedStatement.find("key-7"), std::string::npos);
  }
  EXPECT_TRUE(host_.boxes.empty());
  // Each opening made its own remote object; none may be left once OpenConnection has returned.
  EXPECT_EQ(tier_.objectsAlive, 0);
}

TEST_F(RemoteOpenConnectionTest, AnEmptyFnc01Fails) {
  // Files and signature are right and the tier answers, so the missing row alone causes the
  // failure.
  WriteFiles("http://tier.example");
  EXPECT_FALSE(OpenConnection(data_, AppFolder()));
  ExpectOneConnectionFailedBox(host_, {"連線設定檔：" + AppFolder() + "connect.TXT", "遠端服務：http://tier.example",
                                       "測試連線的資料表 FNC01 沒有資料"});
}

TEST_F(RemoteOpenConnectionTest, AMissingSigningFileFails) {
  tierDatabase_->Execute("INSERT INTO FNC01 VALUES ('1')");
  // Written without WriteFiles, so the Report folder is missing too, and the box gives that as the
  // reason.
  folder_.Write("bin/connect.TXT", "http://tier.example");
  EXPECT_FALSE(OpenConnection(data_, AppFolder()));
  ExpectOneConnectionFailedBox(host_, {"遠端服務：http://tier.example",
                                       "無法讀取簽章檔：" + SigningFilePath(AppFolder()) + "（資料夾不存在）"});
  // The failure comes before anything is sent: without the signing file there is no key to
  // authenticate a request.
  EXPECT_TRUE(tier_.calls.empty());
}

TEST_F(RemoteOpenConnectionTest, AnUnreachableTierFails) {
  tierDatabase_->Execute("INSERT INTO FNC01 VALUES ('1')");
  WriteFiles("http://tier.example");
  data_.SetRemoteObjectFactory([](const std::string&) { return std::unique_ptr<RemoteObject>(); });
  EXPECT_FALSE(OpenConnection(data_, AppFolder()));
  ExpectOneConnectionFailedBox(host_, {"以資料表 FNC01 測試連線失敗：遠端服務無法連線：http://tier.example"});
}

}  // namespace
}  // namespace tq
