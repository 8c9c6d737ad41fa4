// What the site's check says of a database it cannot open, as an
// administrator meets it: the cause in words and what to do, never "mend
// the connection string" when the string is right — a SQLite file the
// clerk may not read, a MariaDB server that has stopped, a wrong password.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "data/connection.h"
#include "data/db_error.h"
#include "data/plain_user.h"
#include "data/sqlite_connection.h"
#include "startup/site_check.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

// The finding about the database, as the check tells it.
std::string DatabaseFinding(const std::string& appFolder) {
  test::RecordingHost host;
  const std::vector<SiteFinding> findings =
      CheckSite({.folders = {.given = appFolder, .executable = {}}, .argumentText = "DEMO X 01 Y"}, host);
  for (const SiteFinding& finding : findings) {
    if (finding.text.rfind("無法開啟資料庫", 0) == 0) return FindingLine(finding);
  }
  return "<no finding about the database>";
}

void ExpectSaid(const std::string& finding, const std::vector<std::string>& parts) {
  EXPECT_EQ(finding.rfind("[錯誤] 無法開啟資料庫 ", 0), 0u) << finding;
  for (const std::string& part : parts) EXPECT_NE(finding.find(part), std::string::npos) << part << " in\n" << finding;
}

TEST(SiteCheckCausesTest, ASqliteFileTheClerkMayNotReadIsToldByItsRightsNotByTheString) {
  test::TempFolder folder;
  chmod(folder.Path().c_str(), 0755);
  const std::filesystem::path file = folder.Path() / "fees.db";
  CreateSqliteFile(file.string());
  chmod(file.c_str(), 0);
  folder.Write("connect.TXT", "Driver=SQLite3;Database=fees.db\r\n");
  const std::string owner = getpwuid(geteuid())->pw_name;
  const std::string finding = test::AsPlainUser([&] {
    return DatabaseFinding(folder.AppFolder()) + "\n" + getpwuid(geteuid())->pw_name;
  });
  const std::string clerk = finding.substr(finding.rfind('\n') + 1);
  ExpectSaid(finding, {"本程式的使用者不能讀寫 SQLite 資料庫：檔案 " + file.string() + " 的擁有者是 " + owner,
                       "權限 ---------（000）；本程式以使用者 " + clerk + " 執行，不能讀取、不能寫入",
                       "這不是連線字串的問題：請系統管理者讓使用者 " + clerk + " 可讀寫這個檔案"});
  EXPECT_EQ(finding.find("請確認 connect.TXT 的連線字串"), std::string::npos) << finding;
}

// What a stopped server leaves behind: its socket file, which nothing
// answers any more.
TEST(SiteCheckCausesTest, AStoppedServerIsToldAsDownWithHowToStartIt) {
  test::TempFolder folder;
  const std::string socketPath = (folder.Path() / "mysqld.sock").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(listener);  // the server is gone; its socket file stays
  folder.Write("connect.TXT", "Driver=MariaDB;Socket=" + socketPath + ";Database=tq;Uid=clerk;Pwd=clerk-pw\r\n");
  ExpectSaid(DatabaseFinding(folder.AppFolder()),
             {"資料庫伺服器沒有回應：通訊端 " + socketPath + " 沒有伺服器在執行（錯誤 2002：", "systemctl start mariadb"});
}

TEST(SiteCheckCausesTest, AWrongPasswordIsToldAsSuch) {
  TQ_REQUIRE_DATABASE(test::DatabaseKind::MariaDB);
  const std::string socket = std::getenv("TQ_TEST_MARIADB_SOCKET");
  const std::string user = "tq_cause_" + std::to_string(getpid());
  auto root = OpenDirectConnection("Driver=MariaDB;Socket=" + socket + ";Uid=root;Pwd=", "/");
  root->Execute("CREATE USER '" + user + "'@'localhost' IDENTIFIED BY 'right-pw-1'");
  struct DropUser {
    Connection& root;
    std::string user;
    ~DropUser() {
      try {
        root.Execute("DROP USER IF EXISTS '" + user + "'@'localhost'");
      } catch (const DbError&) {
        // The suite's server is removed with everything in it.
      }
    }
  } dropUser{*root, user};
  test::TempFolder folder;
  folder.Write("connect.TXT", "Driver=MariaDB;Socket=" + socket + ";Uid=" + user + ";Pwd=wrong-pw-2\r\n");
  const std::string finding = DatabaseFinding(folder.AppFolder());
  ExpectSaid(finding, {"帳號或密碼錯誤：資料庫伺服器不接受帳號 " + user, "（錯誤 1045：", "請確認 connect.TXT 的 Uid= 與 Pwd="});
  EXPECT_EQ(finding.find("wrong-pw-2"), std::string::npos) << finding;
}

}  // namespace
}  // namespace tq
