// Preloaded into tq47150-batch by scripts/bench (LD_PRELOAD), never linked
// into the program: writes every statement the batch sends, as the database
// receives it, to the batch's own standard output, one line each, "SQL\t"
// before it. The batch writes its "正在處理...<class>" line on its standard
// error before each class, and scripts/bench joins the two, so the output
// tells which statements belong to which class.
//   MariaDB: mysql_real_query, by which the driver sends its statements
//            with their values in the text. Its prepared statements (the
//            run lock's, with values bound) are not carried into the
//            replay, whose client has no values to bind; one the server
//            refuses is told as SQL-FAILED all the same.
//   SQLite:  a statement trace on every connection opened, with its values
//            expanded, after the driver has adapted the text for SQLite.
// A statement holding a line break cannot be carried on one line: it is
// written as "SQL-LINE-BREAK" so that the replay refuses to run.
// A statement the database refused is written once more after it, as
// "SQL-FAILED\t<code> <name>\t<message>\t<statement>", so that a rollback
// in the output comes with what it undid and why (SQLITE_BUSY 5 on which
// statement, MariaDB's 1213 on which).
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace {

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(1, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void Capture(std::string_view statement) {
  if (statement.find('\n') != std::string_view::npos || statement.find('\r') != std::string_view::npos) {
    WriteAll("SQL-LINE-BREAK\n");
    return;
  }
  std::string line = "SQL\t";
  line.append(statement);
  line += '\n';
  WriteAll(line);
}

// The primary codes a lone run could meet from its own connections or from
// another program on the file; any other code goes by its number alone.
std::string SqliteCodeName(int extendedCode) {
  switch (extendedCode & 0xff) {
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    default: return "SQLITE";
  }
}

// The statement as the trace wrote it, so that the two lines can be matched.
void CaptureFailure(std::string code, std::string_view message, std::string_view statement) {
  std::string line = "SQL-FAILED\t" + code + "\t";
  for (const char c : message) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  line += '\t';
  for (const char c : statement) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  WriteAll(line);
}

int OnSqliteTrace(unsigned kind, void*, void* statement, void* text) {
  if (kind != SQLITE_TRACE_STMT) return 0;
  // A trigger's statements come as comments; only what the batch sent counts.
  if (std::string_view(static_cast<const char*>(text)).rfind("--", 0) == 0) return 0;
  char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
  Capture(expanded ? expanded : static_cast<const char*>(text));
  sqlite3_free(expanded);
  return 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int sqlite3_open_v2(const char* file, sqlite3** db, int flags, const char* vfs) {
  static const auto real = Next<int (*)(const char*, sqlite3**, int, const char*)>("sqlite3_open_v2");
  const int opened = real(file, db, flags, vfs);
  if (opened == SQLITE_OK && *db) sqlite3_trace_v2(*db, SQLITE_TRACE_STMT, OnSqliteTrace, nullptr);
  return opened;
}

int sqlite3_step(sqlite3_stmt* statement) {
  static const auto real = Next<int (*)(sqlite3_stmt*)>("sqlite3_step");
  const int stepped = real(statement);
  if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
    sqlite3* db = sqlite3_db_handle(statement);
    const int code = sqlite3_extended_errcode(db);
    char* expanded = sqlite3_expanded_sql(statement);
    const char* text = expanded ? expanded : sqlite3_sql(statement);
    CaptureFailure(SqliteCodeName(code) + " " + std::to_string(code), sqlite3_errmsg(db), text ? text : "");
    sqlite3_free(expanded);
  }
  return stepped;
}

struct st_mysql;
int mysql_real_query(st_mysql* mysql, const char* text, unsigned long length) {
  static const auto real = Next<int (*)(st_mysql*, const char*, unsigned long)>("mysql_real_query");
  // The client library the program loaded, not one of the capture's own.
  static const auto number = reinterpret_cast<unsigned (*)(st_mysql*)>(dlsym(RTLD_DEFAULT, "mysql_errno"));
  static const auto message = reinterpret_cast<const char* (*)(st_mysql*)>(dlsym(RTLD_DEFAULT, "mysql_error"));
  Capture(std::string_view(text, length));
  const int sent = real(mysql, text, length);
  if (sent != 0 && number && message) {
    CaptureFailure("MariaDB " + std::to_string(number(mysql)), message(mysql), std::string_view(text, length));
  }
  return sent;
}

// The texts of the prepared statements, for the one the server refuses.
struct st_mysql_stmt;
namespace {
std::mutex prepared_mutex;
std::map<st_mysql_stmt*, std::string> prepared_texts;
}  // namespace

int mysql_stmt_prepare(st_mysql_stmt* statement, const char* text, unsigned long length) {
  static const auto real = Next<int (*)(st_mysql_stmt*, const char*, unsigned long)>("mysql_stmt_prepare");
  {
    const std::lock_guard<std::mutex> lock(prepared_mutex);
    prepared_texts[statement] = std::string(text, length);
  }
  return real(statement, text, length);
}

int mysql_stmt_execute(st_mysql_stmt* statement) {
  static const auto real = Next<int (*)(st_mysql_stmt*)>("mysql_stmt_execute");
  static const auto number = reinterpret_cast<unsigned (*)(st_mysql_stmt*)>(dlsym(RTLD_DEFAULT, "mysql_stmt_errno"));
  static const auto message =
      reinterpret_cast<const char* (*)(st_mysql_stmt*)>(dlsym(RTLD_DEFAULT, "mysql_stmt_error"));
  const int executed = real(statement);
  if (executed != 0 && number && message) {
    std::string text;
    {
      const std::lock_guard<std::mutex> lock(prepared_mutex);
      text = prepared_texts[statement];
    }
    CaptureFailure("MariaDB " + std::to_string(number(statement)), message(statement), text);
  }
  return executed;
}

char mysql_stmt_close(st_mysql_stmt* statement) {
  static const auto real = Next<char (*)(st_mysql_stmt*)>("mysql_stmt_close");
  {
    const std::lock_guard<std::mutex> lock(prepared_mutex);
    prepared_texts.erase(statement);
  }
  return real(statement);
}

}  // extern "C"
