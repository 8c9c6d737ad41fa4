#include "data/connection_advice.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/installed_guides.h"
#include "data/connection.h"
#include "data/connection_string.h"
#include "data/db_error.h"
#include "data/text_file.h"

namespace tq {
namespace {

// The numbers MariaDB's client and server give when a connection is not
// opened.
constexpr long kNoServerAnswered = 2002;    // nothing listens on the socket or port
constexpr long kHostUnreachable = 2003;     // the host does not answer
constexpr long kUnknownHost = 2005;         // the host's name is not known
constexpr long kDatabaseRefused = 1044;     // the account may not use the database
constexpr long kPasswordRefused = 1045;     // wrong user or password
constexpr long kNoSuchDatabase = 1049;

// SQLite's primary codes of a file the program's user cannot use.
constexpr int kSqlitePermission = 3;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoError = 10;
constexpr int kSqliteCannotOpen = 14;
constexpr int kSqliteNotADatabase = 26;

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry ? entry->gr_name : std::to_string(gid);
}

std::string ModeText(mode_t mode) {
  std::string text;
  const char letters[] = "rwx";
  for (int bit = 8; bit >= 0; --bit) text += (mode & (1u << bit)) ? letters[(8 - bit) % 3] : '-';
  char octal[8];
  std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(mode & 0777));
  return text + "（" + octal + "）";
}

bool Allowed(const std::string& path, int right) { return faccessat(AT_FDCWD, path.c_str(), right, AT_EACCESS) == 0; }

bool UsableByThisUser(const std::string& path, bool folder) {
  return Allowed(path, R_OK | W_OK | (folder ? X_OK : 0));
}

std::string ConnectGuideNote() { return std::string("（各個鍵見 ") + kConnectGuide + "）"; }

ConnectionAdvice MendTheString(const std::string& cause) {
  return {cause, "請確認 connect.TXT 的連線字串" + ConnectGuideNote()};
}

ConnectionAdvice AdviseOnSqlite(const DbError& error, const ConnectionString& settings, const std::string& appFolder) {
  namespace fs = std::filesystem;
  const std::string path = SqliteDatabasePath(settings, appFolder);
  std::error_code ignored;
  if (path.empty() || !fs::exists(path, ignored)) {
    return {"connect.TXT 的 Database= 所指的 SQLite 資料庫檔案不在那裡",
            "請確認 connect.TXT 的 Database= 寫對了檔案的位置（相對的路徑從程式資料夾 " + FullPath(appFolder) +
                " 算起）" + ConnectGuideNote()};
  }
  const int code = static_cast<int>(error.Number() & 0xff);
  if (code == kSqliteNotADatabase) {
    return {"connect.TXT 的 Database= 所指的檔案 " + FullPath(path) + " 不是 SQLite 資料庫",
            "請確認 connect.TXT 的 Database= 指向學校的學費資料庫檔案" + ConnectGuideNote()};
  }
  const std::string file = FullPath(path);
  const std::string folder = fs::path(file).parent_path().string();
  const bool fileUsable = UsableByThisUser(file, false);
  const bool folderUsable = UsableByThisUser(folder, true);
  const bool rights = code == kSqlitePermission || code == kSqliteReadOnly || code == kSqliteIoError ||
                      code == kSqliteCannotOpen;
  if (!rights || (fileUsable && folderUsable)) return MendTheString("無法開啟資料庫");
  std::string cause = "本程式的使用者不能讀寫 SQLite 資料庫：";
  if (!fileUsable) cause += FileRightsText(file);
  if (!folderUsable) cause += std::string(fileUsable ? "" : "；") + FileRightsText(folder) + "（寫入時要在資料夾中建立日誌檔）";
  return {cause, "這不是連線字串的問題：請系統管理者讓使用者 " + UserName(geteuid()) +
                     " 可讀寫這個檔案及其所在的資料夾（例如把兩者的群組設為書記們的群組並 chmod g+rw；檔案的權限見 " +
                     GuidePath(kTroubleshootingGuide) + "）"};
}

// Where the connection string sends the client: a host and port, or a socket.
std::string ServerPlace(const ConnectionString& settings) {
  const std::string server = settings.Get("Server");
  if (server.empty()) {
    const std::string socket = settings.Get("Socket");
    return socket.empty() ? std::string("本機的預設通訊端") : "通訊端 " + socket;
  }
  const std::string port = settings.Get("Port");
  return "主機 " + server + "、連接埠 " + (port.empty() ? std::string("3306") : port);
}

ConnectionAdvice AdviseOnMariaDb(const DbError& error, const ConnectionString& settings) {
  const std::string user = settings.Get("Uid");
  const std::string database = settings.Get("Database");
  const std::string place = ServerPlace(settings);
  switch (error.Number()) {
    case kNoServerAnswered:
      return {"資料庫伺服器沒有回應：" + place + " 沒有伺服器在執行",
              "請系統管理者啟動資料庫伺服器（systemctl status mariadb 看它的狀態，systemctl start mariadb 啟動），"
              "並確認 connect.TXT 的 Server=、Port=、Socket= 指向它"};
    case kHostUnreachable:
      return {"連不到資料庫伺服器：" + place + " 沒有回應（網路不通、防火牆擋住連接埠，或主機沒有開機）",
              "請確認這部電腦連得到那部主機、防火牆允許那個連接埠，且伺服器接受從網路來的連線（bind-address）；"
              "仍連不到時請告知系統管理者"};
    case kUnknownHost:
      return {"找不到資料庫伺服器：" + place + " 的名稱無法解析",
              "請確認 connect.TXT 的 Server= 是伺服器的名稱或位址" + ConnectGuideNote()};
    case kDatabaseRefused:
      return {"帳號 " + user + " 沒有使用資料庫 " + database + " 的權限",
              "請系統管理者依 " + GuidePath(kClerkGrantsFile) + " 授權這個帳號（GRANT … ON " + database + ".… TO …）"};
    case kPasswordRefused:
      return {"帳號或密碼錯誤：資料庫伺服器不接受帳號 " + user + " 與 connect.TXT 的密碼（Pwd=）",
              "請確認 connect.TXT 的 Uid= 與 Pwd=；密碼不對或帳號不能從這部電腦登入時，請系統管理者重設密碼或建立帳號" +
                  ConnectGuideNote()};
    case kNoSuchDatabase:
      return {"資料庫伺服器上沒有資料庫 " + database,
              "請確認 connect.TXT 的 Database= 是學校學費資料庫的名稱（系統管理者可用 SHOW DATABASES 查看）"};
    default:
      return MendTheString("無法開啟資料庫");
  }
}

}  // namespace

std::string GuidePath(const char* installed) {
  asm("" : "+r"(installed));  // the compiler no longer knows which text it is
  return installed;
}

std::string FileRightsText(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::string();
  const bool folder = S_ISDIR(status.st_mode);
  std::string refused;
  if (!Allowed(path, R_OK)) refused += "不能讀取";
  if (!Allowed(path, W_OK)) refused += std::string(refused.empty() ? "" : "、") + "不能寫入";
  if (folder && !Allowed(path, X_OK)) refused += std::string(refused.empty() ? "" : "、") + "不能進入";
  return std::string(folder ? "資料夾 " : "檔案 ") + FullPath(path) + " 的擁有者是 " + UserName(status.st_uid) +
         "（群組 " + GroupName(status.st_gid) + "），權限 " + ModeText(status.st_mode) + "；本程式以使用者 " +
         UserName(geteuid()) + " 執行，" + (refused.empty() ? std::string("可讀寫") : refused);
}

ConnectionAdvice AdviseOnDirectOpening(const DbError& error, const std::string& connectionText,
                                       const std::string& appFolder) {
  const ConnectionString settings(connectionText);
  // The program's own refusals (no driver, a key out of range) say what is wrong with the string.
  if (error.Number() == -1) return MendTheString(error.Description());
  if (NamesSqlite(settings)) return AdviseOnSqlite(error, settings, appFolder);
  return AdviseOnMariaDb(error, settings);
}

ConnectionAdvice AdviseOnUnreadableFile(const std::string& path, const std::string& reason,
                                        const std::string& whatToPut) {
  const std::string rights = FileRightsText(path);
  if (!rights.empty()) {
    return {"本程式的使用者不能讀取 " + FullPath(path) + "：" + rights,
            "請系統管理者讓使用者 " + UserName(geteuid()) + " 可讀取這個檔案（例如把檔案的群組設為書記們的群組並 chmod g+r）"};
  }
  return {FullPath(path) + (reason.empty() ? std::string() : "：" + reason),
          "請系統管理者放入 " + FullPath(path) + "：" + whatToPut};
}

}  // namespace tq
