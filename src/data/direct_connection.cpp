// Opening a direct connection: the driver named in the connection string.
#include <chrono>
#include <filesystem>
#include <string>

#include "data/connection.h"
#include "data/connection_string.h"
#include "data/db_error.h"
#include "data/mariadb_connection.h"
#include "data/sqlite_connection.h"
#include "common/text_helpers.h"

namespace tq {
namespace {

constexpr int kLongestBusyWaitSeconds = 600;

// BusyWait=SECONDS (1 to 600) of connect.TXT, else the file's usual wait.
std::chrono::milliseconds BusyWaitOf(const ConnectionString& settings) {
  const std::string text = settings.Get("BusyWait");
  // Three digits at most keep std::stoi from overflowing, and a sign, a space or a unit also gives
  // the usual wait: "-5" and "0600" are turned down here, "000" and "601" by the range check
  // below.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
    return kSqliteBusyWait;
  }
  const int seconds = std::stoi(text);
  if (seconds < 1 || seconds > kLongestBusyWaitSeconds) return kSqliteBusyWait;
  return std::chrono::seconds(seconds);
}

}  // namespace

std::unique_ptr<Connection> OpenDirectConnection(const std::string& connectionString, const std::string& appFolder) {
  const ConnectionString settings(connectionString);
  const std::string driver = AsciiLower(settings.Get("Driver"));
  if (driver == "sqlite3" || driver == "sqlite") {
    const std::string database = settings.Get("Database");
    // Nothing has been sent to a database yet, so the statement is empty, and -1 stands where a
    // database's number would.
    if (database.empty()) throw DbError(-1, "連線字串沒有指定 SQLite 資料庫檔案（Database=）", std::string());
    std::filesystem::path path(database);
    // A relative file is taken from the program folder, not from the working directory:
    // Database=fees.db with the folder /srv/tq/ opens /srv/tq/fees.db.
    if (path.is_relative()) path = std::filesystem::path(appFolder) / path;
    return OpenSqliteConnection(path.string(), BusyWaitOf(settings));
  }
  if (driver == "mariadb" || driver == "mysql") return OpenMariaDbConnection(settings);
  if (driver.empty()) throw DbError(-1, "連線字串沒有指定資料庫驅動程式（Driver=）", std::string());
  throw DbError(-1, "不認得的資料庫驅動程式「" + settings.Get("Driver") + "」（可用的是 SQLite3 與 MariaDB）",
                std::string());
}

}  // namespace tq
