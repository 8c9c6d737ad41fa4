#include "data/mariadb_connection.h"

#include <mysql.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <vector>

#include "data/db_error.h"
#include "data/value_text.h"

namespace tq {
namespace {

// Keeps the server's own modes and adds the one the statement texts need.
constexpr const char* kSessionModeAssignment =
    "SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'NO_BACKSLASH_ESCAPES')";
constexpr const char* kCharacterSet = "utf8mb4";

std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

DbValue FieldValue(const MYSQL_FIELD& field, const char* data, unsigned long length) {
  if (data == nullptr) return std::nullopt;
  std::string text(data, length);
  switch (field.type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return NormalizeDecimalText(text);
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return FormatRealText(std::strtod(text.c_str(), nullptr));
    default:
      return text;
  }
}

class ResultHandle {
 public:
  explicit ResultHandle(MYSQL_RES* result) : result_(result) {}
  ~ResultHandle() {
    if (result_) mysql_free_result(result_);
  }
  ResultHandle(const ResultHandle&) = delete;
  ResultHandle& operator=(const ResultHandle&) = delete;
  MYSQL_RES* Get() const { return result_; }

 private:
  MYSQL_RES* result_;
};

// How long a statement may wait for the server, each way.
struct ReadWriteTimeouts {
  unsigned readSeconds = 0;
  unsigned writeSeconds = 0;
};

// The server's and the client's numbers that say more than "failed".
constexpr unsigned kAccessDeniedToDatabase = 1044;
constexpr unsigned kAccessDenied = 1045;
constexpr unsigned kLockWaitTimeout = 1205;
constexpr unsigned kDeadlock = 1213;  // a cluster's certification failure too
constexpr unsigned kSpecificRightNeeded = 1227;
constexpr unsigned kTableAccessDenied = 1142;
constexpr unsigned kColumnAccessDenied = 1143;
constexpr unsigned kConnectionKilled = 1927;
constexpr unsigned kStatementTimeout = 1969;  // max_statement_time
constexpr unsigned kCannotConnectBySocket = 2002;
constexpr unsigned kCannotConnect = 2003;
constexpr unsigned kServerGone = 2006;
constexpr unsigned kLostDuringQuery = 2013;
constexpr unsigned kServerLost = 2055;
constexpr unsigned kClientIdleTimeout = 4031;

DbFailureKind KindOfMariaDbNumber(unsigned number) {
  switch (number) {
    case kLockWaitTimeout:
    case kDeadlock:
      return DbFailureKind::Conflict;
    case kStatementTimeout:
      return DbFailureKind::TimeOut;
    case kConnectionKilled:
    case kCannotConnectBySocket:
    case kCannotConnect:
    case kServerGone:
    case kLostDuringQuery:
    case kServerLost:
    case kClientIdleTimeout:
      return DbFailureKind::ConnectionLost;
    // The account lacks the right: asking again will not help.
    case kAccessDeniedToDatabase:
    case kAccessDenied:
    case kTableAccessDenied:
    case kColumnAccessDenied:
    case kSpecificRightNeeded:
      return DbFailureKind::Refused;
    default:
      return DbFailureKind::Other;
  }
}

// The client's own text, with the clerk's words after it where the server
// went away or stopped answering within the time-outs.
std::string ClientErrorText(MYSQL* mysql, const std::string& password, const ReadWriteTimeouts& timeouts) {
  std::string text = WithoutSecret(mysql_error(mysql), password);
  const unsigned number = mysql_errno(mysql);
  if (number == kServerGone || number == kLostDuringQuery || number == kServerLost) {
    text += "（與資料庫伺服器的連線中斷：伺服器已停止，或超過讀取逾時 " + std::to_string(timeouts.readSeconds) +
            " 秒／寫入逾時 " + std::to_string(timeouts.writeSeconds) + " 秒沒有回應）";
  }
  return text;
}

// The client's last error, with its kind.
DbError ClientError(MYSQL* mysql, const std::string& password, const ReadWriteTimeouts& timeouts,
                    std::string statement) {
  const unsigned number = mysql_errno(mysql);
  return DbError(static_cast<long>(number), ClientErrorText(mysql, password, timeouts), std::move(statement),
                 KindOfMariaDbNumber(number));
}

class StatementHandle {
 public:
  explicit StatementHandle(MYSQL_STMT* statement) : statement_(statement) {}
  ~StatementHandle() {
    if (statement_) mysql_stmt_close(statement_);
  }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  MYSQL_STMT* Get() const { return statement_; }

 private:
  MYSQL_STMT* statement_;
};

// A prepared statement's own error, with its kind.
DbError StatementError(MYSQL_STMT* statement, const std::string& password, std::string text) {
  const unsigned number = mysql_stmt_errno(statement);
  return DbError(static_cast<long>(number), WithoutSecret(mysql_stmt_error(statement), password), std::move(text),
                 KindOfMariaDbNumber(number));
}

class MariaDbConnection : public Connection {
 public:
  MariaDbConnection(MYSQL* mysql, std::string password, ReadWriteTimeouts timeouts, ConnectionString settings)
      : mysql_(mysql),
        password_(std::move(password)),
        timeouts_(timeouts),
        settings_(std::move(settings)),
        threadId_(mysql_thread_id(mysql)),
        socket_(static_cast<int>(mysql_get_socket(mysql))) {}
  ~MariaDbConnection() override { mysql_close(mysql_); }

  SqlDialect Dialect() const override { return SqlDialect::MariaDB; }

  void Execute(const std::string& statement) override { Run(statement, nullptr); }

  ResultSet Query(const std::string& statement) override {
    std::vector<DbRow> rows;
    Run(statement, &rows);
    return ResultSet(std::move(rows));
  }

  ResultSet QueryAtMost(const std::string& statement, size_t mostRows) override {
    std::vector<DbRow> rows;
    Run(statement, &rows, mostRows);
    return ResultSet(std::move(rows));
  }

  void ExecuteBound(const std::string& statement, const std::vector<DbValue>& values) override {
    RunBound(statement, values, nullptr);
  }

  ResultSet QueryBound(const std::string& statement, const std::vector<DbValue>& values) override {
    std::vector<DbRow> rows;
    RunBound(statement, values, &rows);
    return ResultSet(std::move(rows));
  }

  void Begin() override { Run("START TRANSACTION", nullptr); }
  void Commit() override { Run("COMMIT", nullptr); }
  void Rollback() override { Run("ROLLBACK", nullptr); }
  // The server's reset rolls back, frees the named locks and forgets the
  // variables and session settings; the texts' character set and mode are
  // then set again.
  void ResetSession() override {
    if (mysql_reset_connection(mysql_) != 0) Fail("mysql_reset_connection");
    Run(std::string("SET NAMES ") + kCharacterSet + ", " + kSessionModeAssignment, nullptr);
  }

  void LimitStatementTime(int seconds) override {
    Run("SET SESSION max_statement_time = " + std::to_string(seconds), nullptr);
  }

  // A connection busy with a statement takes no other: a second connection
  // asks the server to end it. Without one, the socket is shut, which at
  // least ends the wait here.
  void InterruptStatement() override {
    try {
      OpenMariaDbConnection(settings_)->Execute("KILL QUERY " + std::to_string(threadId_));
    } catch (const DbError&) {
      shutdown(socket_, SHUT_RDWR);
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& statement) const {
    throw ClientError(mysql_, password_, timeouts_, statement);
  }

  // With a bound on the rows, they are read as the server sends them, not
  // stored first; those past the bound are read and dropped as the result
  // is freed.
  void Run(const std::string& statement, std::vector<DbRow>* rows,
           size_t mostRows = std::numeric_limits<size_t>::max()) {
    if (mysql_real_query(mysql_, statement.data(), statement.size()) != 0) Fail(statement);
    const bool bounded = mostRows != std::numeric_limits<size_t>::max();
    ResultHandle result(bounded ? mysql_use_result(mysql_) : mysql_store_result(mysql_));
    if (result.Get() == nullptr) {
      if (mysql_field_count(mysql_) != 0) Fail(statement);
      return;
    }
    if (rows == nullptr) return;
    const unsigned columns = mysql_num_fields(result.Get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.Get());
    while (rows->size() < mostRows) {
      MYSQL_ROW raw = mysql_fetch_row(result.Get());
      if (raw == nullptr) {
        // Read as sent, a statement ended mid-way (its time-out) ends the
        // rows with an error, not as the last row.
        if (bounded && mysql_errno(mysql_) != 0) Fail(statement);
        break;
      }
      const unsigned long* lengths = mysql_fetch_lengths(result.Get());
      DbRow row;
      row.reserve(columns);
      for (unsigned c = 0; c < columns; ++c) row.push_back(FieldValue(fields[c], raw[c], lengths[c]));
      rows->push_back(std::move(row));
    }
  }

  // A prepared statement: the values go to the server as parameters, the
  // rows come back as texts, each column fetched whole whatever its length.
  void RunBound(const std::string& statement, const std::vector<DbValue>& values, std::vector<DbRow>* rows) {
    const StatementHandle prepared(mysql_stmt_init(mysql_));
    MYSQL_STMT* handle = prepared.Get();
    if (handle == nullptr) Fail(statement);
    const auto fail = [&]() { throw StatementError(handle, password_, statement); };
    if (mysql_stmt_prepare(handle, statement.data(), statement.size()) != 0) fail();
    if (mysql_stmt_param_count(handle) != values.size()) {
      throw DbError(-1, "指令的參數個數與給的值不符", statement);
    }
    std::vector<MYSQL_BIND> parameters(values.size());
    std::vector<my_bool> nulls(values.size());
    std::vector<unsigned long> lengths(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      MYSQL_BIND& bind = parameters[i];
      nulls[i] = values[i] ? 0 : 1;
      lengths[i] = values[i] ? static_cast<unsigned long>(values[i]->size()) : 0;
      bind.buffer_type = MYSQL_TYPE_STRING;
      bind.buffer = values[i] ? const_cast<char*>(values[i]->data()) : nullptr;
      bind.buffer_length = lengths[i];
      bind.length = &lengths[i];
      bind.is_null = &nulls[i];
    }
    if (!parameters.empty() && mysql_stmt_bind_param(handle, parameters.data()) != 0) fail();
    if (mysql_stmt_execute(handle) != 0) fail();
    const ResultHandle metadata(mysql_stmt_result_metadata(handle));
    if (metadata.Get() == nullptr) {
      if (mysql_stmt_field_count(handle) != 0) fail();
      return;
    }
    const unsigned columns = mysql_num_fields(metadata.Get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(metadata.Get());
    // Each column bound without room: its length comes with the fetch, and
    // the value is then fetched into a buffer of that length.
    std::vector<MYSQL_BIND> results(columns);
    std::vector<my_bool> resultNulls(columns);
    std::vector<unsigned long> resultLengths(columns);
    for (unsigned c = 0; c < columns; ++c) {
      results[c].buffer_type = MYSQL_TYPE_STRING;
      results[c].is_null = &resultNulls[c];
      results[c].length = &resultLengths[c];
    }
    if (mysql_stmt_bind_result(handle, results.data()) != 0) fail();
    for (;;) {
      const int fetched = mysql_stmt_fetch(handle);
      if (fetched == MYSQL_NO_DATA) break;
      if (fetched == 1) fail();
      if (rows == nullptr) continue;
      DbRow row;
      row.reserve(columns);
      for (unsigned c = 0; c < columns; ++c) {
        if (resultNulls[c]) {
          row.push_back(std::nullopt);
          continue;
        }
        std::string text(resultLengths[c], '\0');
        if (!text.empty()) {
          MYSQL_BIND column{};
          column.buffer_type = MYSQL_TYPE_STRING;
          column.buffer = text.data();
          column.buffer_length = text.size();
          if (mysql_stmt_fetch_column(handle, &column, c, 0) != 0) fail();
        }
        row.push_back(FieldValue(fields[c], text.data(), static_cast<unsigned long>(text.size())));
      }
      rows->push_back(std::move(row));
    }
  }

  MYSQL* mysql_;
  std::string password_;  // only to keep it out of error texts
  ReadWriteTimeouts timeouts_;
  ConnectionString settings_;  // for the second connection of an interrupt
  unsigned long threadId_;
  int socket_;
};

// A server that stops answering fails the statement after this long instead
// of hanging the run: generous, so that the largest statement of a big class
// (the summary of thousands of students) still has its time.
constexpr unsigned kDefaultReadWriteTimeoutSeconds = 600;
constexpr unsigned kLongestTimeoutSeconds = 86400;

// ReadTimeout= or WriteTimeout= of the connection string, in seconds.
unsigned TimeoutSeconds(const ConnectionString& settings, const char* key) {
  if (!settings.Has(key)) return kDefaultReadWriteTimeoutSeconds;
  const std::string text = settings.Get(key);
  unsigned seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > kLongestTimeoutSeconds) {
    throw DbError(-1,
                  std::string("連線字串的 ") + key + " 必須是 1 到 " + std::to_string(kLongestTimeoutSeconds) +
                      " 的秒數，不是「" + text + "」",
                  std::string());
  }
  return seconds;
}

const char* OrNull(const ConnectionString& settings, const char* key, const std::string& value) {
  return settings.Has(key) ? value.c_str() : nullptr;
}

}  // namespace

std::unique_ptr<Connection> OpenMariaDbConnection(const ConnectionString& settings) {
  const std::string server = settings.Get("Server");
  const std::string socket = settings.Get("Socket");
  const std::string database = settings.Get("Database");
  const std::string user = settings.Get("Uid");
  const std::string password = settings.Has("Pwd") ? settings.Get("Pwd") : settings.Get("Password");
  const unsigned port = static_cast<unsigned>(std::strtoul(settings.Get("Port").c_str(), nullptr, 10));
  const ReadWriteTimeouts timeouts{.readSeconds = TimeoutSeconds(settings, "ReadTimeout"),
                                   .writeSeconds = TimeoutSeconds(settings, "WriteTimeout")};

  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) throw DbError(-1, "MariaDB 用戶端無法初始化", std::string());

  mysql_optionsv(mysql, MYSQL_READ_DEFAULT_GROUP, "client");
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, kCharacterSet);
  // A server that does not answer fails the start-up instead of hanging it.
  const unsigned connectTimeoutSeconds = 10;
  mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeoutSeconds);
  // No reconnect is asked for (the client's default): a connection lost in
  // the middle of a class must fail that class, never go on in a new session.
  mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &timeouts.readSeconds);
  mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &timeouts.writeSeconds);

  // A socket without a server means this machine through that socket.
  const char* host = !server.empty() ? server.c_str() : (!socket.empty() ? "localhost" : nullptr);
  const bool hasPassword = settings.Has("Pwd") || settings.Has("Password");
  if (mysql_real_connect(mysql, host, OrNull(settings, "Uid", user), hasPassword ? password.c_str() : nullptr,
                         database.empty() ? nullptr : database.c_str(), port,
                         socket.empty() ? nullptr : socket.c_str(), 0) == nullptr) {
    const DbError error = ClientError(mysql, password, timeouts, std::string());
    mysql_close(mysql);
    throw error;
  }
  auto connection = std::make_unique<MariaDbConnection>(mysql, password, timeouts, settings);
  // An option file may name another character set; the texts are UTF-8.
  if (mysql_set_character_set(mysql, kCharacterSet) != 0) {
    throw ClientError(mysql, password, timeouts, std::string());
  }
  connection->Execute(std::string("SET ") + kSessionModeAssignment);
  return connection;
}

}  // namespace tq
