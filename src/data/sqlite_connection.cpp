#include "data/sqlite_connection.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>

#include "common/utf8_text.h"
#include "data/db_error.h"
#include "data/sqlite_statement_text.h"
#include "data/text_file.h"
#include "data/value_text.h"

namespace tq {
namespace {

// One try at beginning a unit of work waits this long for another writer.
constexpr int kBeginAttemptMs = 250;
// How many steps of the database's machine run between looks at the clock
// when a statement's time is bounded.
constexpr int kStepsBetweenLooks = 1000;

// Left(text,n) and Right(text,n) as MariaDB has them: by characters, null
// when either argument is null, empty for n <= 0.
void SliceFunction(sqlite3_context* context, int, sqlite3_value** args, bool fromLeft) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const unsigned char* raw = sqlite3_value_text(args[0]);
  const int bytes = sqlite3_value_bytes(args[0]);
  const std::string_view text(reinterpret_cast<const char*>(raw ? raw : reinterpret_cast<const unsigned char*>("")),
                              static_cast<size_t>(bytes));
  const sqlite3_int64 count = sqlite3_value_int64(args[1]);
  const std::string result =
      count <= 0 ? std::string() : (fromLeft ? LeftChars(text, static_cast<size_t>(count))
                                             : RightChars(text, static_cast<size_t>(count)));
  sqlite3_result_text(context, result.data(), static_cast<int>(result.size()), SQLITE_TRANSIENT);
}

void LeftFunction(sqlite3_context* context, int argc, sqlite3_value** args) {
  SliceFunction(context, argc, args, true);
}
void RightFunction(sqlite3_context* context, int argc, sqlite3_value** args) {
  SliceFunction(context, argc, args, false);
}

class StatementHandle {
 public:
  StatementHandle() = default;
  ~StatementHandle() { sqlite3_finalize(handle_); }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  sqlite3_stmt** Out() { return &handle_; }
  sqlite3_stmt* Get() const { return handle_; }

 private:
  sqlite3_stmt* handle_ = nullptr;
};

DbValue ColumnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return FormatRealText(sqlite3_column_double(statement, column));
    default: {
      const unsigned char* text = sqlite3_column_text(statement, column);
      const int bytes = sqlite3_column_bytes(statement, column);
      return std::string(reinterpret_cast<const char*>(text ? text : reinterpret_cast<const unsigned char*>("")),
                         static_cast<size_t>(bytes));
    }
  }
}

bool OnlyBlanksAndSemicolons(const char* text) {
  for (; text && *text; ++text) {
    const char c = *text;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';') return false;
  }
  return true;
}

// The driver reports extended result codes; the low byte is the primary one.
int PrimaryCode(int extendedCode) { return extendedCode & 0xff; }

DbFailureKind KindOfSqliteCode(int extendedCode) {
  switch (PrimaryCode(extendedCode)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DbFailureKind::Busy;
    case SQLITE_IOERR:
      // The file, or the share it lies on, went away under the connection.
      return DbFailureKind::ConnectionLost;
    case SQLITE_INTERRUPT:
      // SQLite's cancel (sqlite3_interrupt, a progress handler), which the
      // system uses only on a statement past its time-out.
      return DbFailureKind::TimeOut;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return DbFailureKind::Refused;
    default:
      return DbFailureKind::Other;
  }
}

// An error with the kind its code says.
DbError SqliteError(int extendedCode, std::string description, std::string statement) {
  return DbError(extendedCode, std::move(description), std::move(statement), KindOfSqliteCode(extendedCode));
}

// The database's own text, with the clerk's words in front where a class
// fails for a reason that lies outside the data: a file or folder that
// cannot be written.
std::string SqliteClerkDescription(int code, const std::string& sqliteText) {
  switch (PrimaryCode(code)) {
    case SQLITE_READONLY:
      return "資料庫唯讀，無法寫入（" + sqliteText + "）";
    case SQLITE_CANTOPEN:
      return "無法開啟資料庫檔案或寫入時所需的日誌檔（" + sqliteText + "）";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "資料庫檔案正由其他程式鎖定，等候逾時（" + sqliteText + "）";
    default:
      return sqliteText;
  }
}

class SqliteConnection : public Connection {
 public:
  using Clock = std::chrono::steady_clock;

  SqliteConnection(sqlite3* db, int busyTimeoutMs) : db_(db), busyTimeoutMs_(busyTimeoutMs) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  SqlDialect Dialect() const override { return SqlDialect::SQLite; }

  void Execute(const std::string& statement) override { Run(statement, nullptr); }

  ResultSet Query(const std::string& statement) override {
    std::vector<DbRow> rows;
    Run(statement, &rows);
    return ResultSet(std::move(rows));
  }

  ResultSet QueryAtMost(const std::string& statement, size_t mostRows) override {
    std::vector<DbRow> rows;
    Run(statement, &rows, nullptr, mostRows);
    return ResultSet(std::move(rows));
  }

  void ExecuteBound(const std::string& statement, const std::vector<DbValue>& values) override {
    Run(statement, nullptr, &values);
  }

  ResultSet QueryBound(const std::string& statement, const std::vector<DbValue>& values) override {
    std::vector<DbRow> rows;
    Run(statement, &rows, &values);
    return ResultSet(std::move(rows));
  }

  void Begin() override { Run("BEGIN IMMEDIATE", nullptr); }
  bool TryBegin() override {
    // A short wait here, so that whoever waits for its turn can tell the
    // clerk and keep the screen alive between tries.
    sqlite3_busy_timeout(db_, kBeginAttemptMs);
    struct RestoreBusyTimeout {
      sqlite3* db;
      int milliseconds;
      ~RestoreBusyTimeout() { sqlite3_busy_timeout(db, milliseconds); }
    } restore{db_, busyTimeoutMs_};
    try {
      Run("BEGIN IMMEDIATE", nullptr);
      return true;
    } catch (const DbError& error) {
      if (error.Kind() == DbFailureKind::Busy) return false;
      throw;
    }
  }
  void Commit() override { Run("COMMIT", nullptr); }
  void Rollback() override { Run("ROLLBACK", nullptr); }
  // A file's connection keeps no session state but its unit of work.
  void ResetSession() override {
    if (sqlite3_get_autocommit(db_) == 0) Rollback();
  }

  void LimitStatementTime(int seconds) override {
    limit_ = std::chrono::seconds(seconds);
    busyTimeoutMs_ = seconds * 1000;
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    sqlite3_progress_handler(db_, kStepsBetweenLooks, &SqliteConnection::KeepsRunning, this);
  }

  void InterruptStatement() override {
    interrupted_ = true;
    sqlite3_interrupt(db_);
  }

 private:
  // The progress handler: non-zero ends the statement (SQLITE_INTERRUPT).
  static int KeepsRunning(void* self) {
    auto* connection = static_cast<SqliteConnection*>(self);
    if (connection->interrupted_) return 1;
    if (Clock::now() < connection->deadline_) return 0;
    connection->timedOut_ = true;
    return 1;
  }

  [[noreturn]] void Fail(const std::string& statement) const {
    const int code = sqlite3_extended_errcode(db_);
    if (code == SQLITE_INTERRUPT && timedOut_) {
      throw SqliteError(code,
                        "指令執行超過 " + std::to_string(limit_.count()) + " 秒，已中斷（" + sqlite3_errmsg(db_) + "）",
                        statement);
    }
    throw SqliteError(code, SqliteClerkDescription(code, sqlite3_errmsg(db_)), statement);
  }

  // One statement, as on MariaDB: a second statement behind the first is
  // refused rather than carried out.
  void Run(const std::string& statement, std::vector<DbRow>* rows, const std::vector<DbValue>* values = nullptr,
           size_t mostRows = std::numeric_limits<size_t>::max()) {
    const std::string adapted = AdaptStatementForSqlite(statement);
    StatementHandle prepared;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, adapted.c_str(), static_cast<int>(adapted.size()), prepared.Out(), &tail) !=
        SQLITE_OK) {
      Fail(statement);
    }
    if (!OnlyBlanksAndSemicolons(tail)) {
      throw DbError(SQLITE_ERROR, "一次只能執行一個指令", statement);
    }
    if (prepared.Get() == nullptr) return;  // an empty text
    if (values != nullptr) Bind(prepared.Get(), statement, *values);
    deadline_ = Clock::now() + limit_;
    timedOut_ = false;
    const int columns = sqlite3_column_count(prepared.Get());
    for (;;) {
      const int step = sqlite3_step(prepared.Get());
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) Fail(statement);
      if (rows == nullptr) continue;
      if (rows->size() >= mostRows) break;
      DbRow row;
      row.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) row.push_back(ColumnValue(prepared.Get(), c));
      rows->push_back(std::move(row));
    }
  }

  void Bind(sqlite3_stmt* prepared, const std::string& statement, const std::vector<DbValue>& values) const {
    if (sqlite3_bind_parameter_count(prepared) != static_cast<int>(values.size())) {
      throw DbError(SQLITE_RANGE, "指令的參數個數與給的值不符", statement);
    }
    for (size_t i = 0; i < values.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      const int bound = values[i] ? sqlite3_bind_text64(prepared, at, values[i]->data(), values[i]->size(),
                                                        SQLITE_TRANSIENT, SQLITE_UTF8)
                                  : sqlite3_bind_null(prepared, at);
      if (bound != SQLITE_OK) Fail(statement);
    }
  }

  sqlite3* db_;
  int busyTimeoutMs_;
  std::chrono::seconds limit_{0};  // only the tier bounds a statement
  Clock::time_point deadline_{};
  bool timedOut_ = false;
  std::atomic<bool> interrupted_ = false;
};

// The database's own text after the clerk's words, and the file it is about.
std::string Described(const std::string& clerkText, const std::string& path, const std::string& sqliteText) {
  return clerkText + "：" + path + "（" + sqliteText + "）";
}

// A file that cannot be opened as it should: refused before SQLite is asked,
// so that a missing file is never created.
void RefuseMissingFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) {
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
      throw DbError(SQLITE_CANTOPEN, "SQLite 資料庫所在的資料夾不存在：" + folder.string(), std::string());
    }
    throw DbError(SQLITE_CANTOPEN, "SQLite 資料庫檔案不存在：" + path, std::string());
  }
  if (status.type() == fs::file_type::directory) {
    throw DbError(SQLITE_CANTOPEN, "SQLite 資料庫的路徑是資料夾，不是檔案：" + path, std::string());
  }
}

// Every class writes, so a database this program cannot write is refused
// when it is opened rather than class after class. SQLite opens a file it
// may only read without saying so, and the journal it needs beside the file
// is first made at the first write: so the file is asked, and then a write
// is begun and rolled back, which leaves the file as it was. Another writer
// at work says nothing about this program's rights; the test is then left
// to that writer's end.
void RefuseUnwritableDatabase(Connection& connection, sqlite3* db, const std::string& path, int busyTimeoutMs) {
  if (sqlite3_db_readonly(db, "main") == 1) {
    throw SqliteError(SQLITE_READONLY, "SQLite 資料庫檔案是唯讀的，本程式無法寫入：" + path, std::string());
  }
  sqlite3_busy_timeout(db, 0);
  struct RestoreBusyTimeout {
    sqlite3* db;
    int milliseconds;
    ~RestoreBusyTimeout() { sqlite3_busy_timeout(db, milliseconds); }
  } restore{db, busyTimeoutMs};
  try {
    try {
      connection.Execute("BEGIN IMMEDIATE");
    } catch (const DbError& error) {
      if (error.Kind() == DbFailureKind::Busy) return;
      throw;
    }
    // The version number written back as it is: a change that only the
    // journal and the rollback see.
    const ResultSet version = connection.Query("PRAGMA user_version");
    connection.Execute("PRAGMA user_version = " + version.Value(0).value_or("0"));
    connection.Execute("ROLLBACK");
  } catch (const DbError& error) {
    const int code = static_cast<int>(error.Number());  // this driver's own code
    const std::string sqliteText = sqlite3_errmsg(db);  // without the clerk's words of a class
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (PrimaryCode(code) == SQLITE_NOTADB) {
      throw SqliteError(code, Described("這個檔案不是 SQLite 資料庫", path, sqliteText), std::string());
    }
    throw SqliteError(code,
                      Described("SQLite 資料庫無法寫入（檔案或其所在資料夾不能寫入：寫入時要在資料夾中建立日誌檔）",
                                path, sqliteText),
                      std::string());
  }
}

}  // namespace

std::unique_ptr<Connection> OpenSqliteConnection(const std::string& given, std::chrono::milliseconds busyWait) {
  const std::string path = FullPath(given);
  RefuseMissingFile(path);
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (opened != SQLITE_OK) {
    const std::string sqliteText = db ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
    const int number = db ? sqlite3_extended_errcode(db) : opened;
    sqlite3_close_v2(db);
    throw SqliteError(number, Described("無法開啟 SQLite 資料庫檔案", path, sqliteText), std::string());
  }
  const int busyTimeoutMs = static_cast<int>(busyWait.count());
  auto connection = std::make_unique<SqliteConnection>(db, busyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyTimeoutMs);
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  if (sqlite3_create_function_v2(db, "Left", 2, flags, nullptr, LeftFunction, nullptr, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_create_function_v2(db, "Right", 2, flags, nullptr, RightFunction, nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
    throw SqliteError(sqlite3_extended_errcode(db), sqlite3_errmsg(db), std::string());
  }
  RefuseUnwritableDatabase(*connection, db, path, busyTimeoutMs);
  return connection;
}

void CreateSqliteFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) return;
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const std::string sqliteText = db ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
  sqlite3_close_v2(db);
  if (opened != SQLITE_OK) throw SqliteError(opened, Described("無法建立 SQLite 資料庫檔案", path, sqliteText), std::string());
}

}  // namespace tq
