// tq-demo-db: makes a demo database that a new user can open and run at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/big5.h"
#include "common/utf8_text.h"
#include "data/connection.h"
#include "data/connection_string.h"
#include "data/db_error.h"
#include "data/sqlite_connection.h"
#include "demo_db/demo_data.h"
#include "demo_db/demo_options.h"
#include "feedata/schema.h"
#include "common/program_version.h"
#include "common/text_helpers.h"

namespace {

namespace fs = std::filesystem;
using tq::demo::DemoOptions;

// A fault of the command line or of the target, told to the user as it stands.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The fee tables the database holds already.
std::vector<std::string> ExistingFeeTables(tq::Connection& connection) {
  const std::string query = connection.Dialect() == tq::SqlDialect::SQLite
                                ? "SELECT name FROM sqlite_master WHERE type = 'table'"
                                : "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()";
  std::set<std::string> present;
  const tq::ResultSet tables = connection.Query(query);
  for (const tq::DbRow& row : tables.Rows()) {
    if (!row.empty() && row[0]) present.insert(tq::AsciiUpper(*row[0]));
  }
  std::vector<std::string> existing;
  for (const std::string& table : tq::FeeTableNames()) {
    if (present.count(table)) existing.push_back(table);
  }
  return existing;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string SqliteConnectionString(const std::string& path) {
  if (path.find(';') != std::string::npos) throw Refusal("a SQLite path cannot hold \";\": " + path);
  return "Driver=SQLite3;Database=" + path;
}

// The connection string the tool itself uses.
std::string ConnectionStringOf(const DemoOptions& options) {
  if (!options.connect.empty()) return options.connect;
  return SqliteConnectionString(fs::absolute(options.file).lexically_normal().string());
}

// The connection string connect.TXT gets. A SQLite file in the program
// folder (or below it) is named relative to that folder, so that a copy of
// the folder works on its own copy of the database; any other file by its
// absolute path, so that connect.TXT works from any program folder.
std::string ConnectFileStringOf(const DemoOptions& options) {
  if (!options.connect.empty()) return options.connect;
  const fs::path file = fs::weakly_canonical(fs::absolute(options.file));
  const fs::path folder = fs::weakly_canonical(fs::absolute(options.writeConnectDir));
  const fs::path inside = file.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == "..") return ConnectionStringOf(options);
  return SqliteConnectionString(inside.generic_string());
}

// connect.TXT is read up to its first comma, in Big5.
std::string ConnectLine(const std::string& connectionString) {
  if (connectionString.find(',') != std::string::npos) {
    throw Refusal("connect.TXT cannot hold a connection string with \",\" (it is read up to the first comma)");
  }
  const std::string big5 = tq::Utf8ToBig5(connectionString);
  if (tq::Big5ToUtf8(big5) != connectionString) {
    throw Refusal("the connection string holds characters that Big5 cannot write: " +
                  tq::MaskPassword(connectionString));
  }
  return big5;
}

// A connect.TXT that holds a password is for its owner alone (0600), an
// earlier file of the same name too; any other is left to the umask.
void WriteConnectFile(const std::string& folder, const std::string& line, bool holdsPassword) {
  fs::create_directories(folder);
  const fs::path path = fs::path(folder) / "connect.TXT";
  const mode_t mode = holdsPassword ? 0600 : 0666;
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (descriptor < 0) throw Refusal("cannot write " + path.string() + ": " + std::strerror(errno));
  const std::string bytes = line + "\n";
  int fault = 0;
  if (holdsPassword && fchmod(descriptor, 0600) != 0) fault = errno;
  for (size_t done = 0; fault == 0 && done < bytes.size();) {
    const ssize_t n = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      fault = n == 0 ? EIO : errno;
    }
  }
  if (close(descriptor) != 0 && fault == 0) fault = errno;
  if (fault != 0) throw Refusal("cannot write " + path.string() + ": " + std::strerror(fault));
}

bool HoldsPassword(const std::string& connectionString) {
  const tq::ConnectionString parts(connectionString);
  return !parts.Get("Pwd").empty() || !parts.Get("Password").empty();
}

int Run(const DemoOptions& options) {
  const std::string connectionString = ConnectionStringOf(options);
  const std::string shown = tq::MaskPassword(connectionString);
  // Refuse a connect.TXT that could not be written before anything is made.
  const std::string connectLine =
      options.writeConnectDir.empty() ? "" : ConnectLine(ConnectFileStringOf(options));

  // The program opens only databases that exist; a SQLite file is made here.
  const bool newFile = options.connect.empty() && !fs::exists(options.file);
  if (newFile) tq::CreateSqliteFile(fs::absolute(options.file).string());
  auto connection = tq::OpenDirectConnection(connectionString, fs::current_path().string() + "/");
  // A file of the tool's own making, on this machine: the window may read it
  // while the batch writes.
  if (newFile) connection->Query("PRAGMA journal_mode=WAL");
  if (connection->Dialect() == tq::SqlDialect::MariaDB) {
    const auto named = connection->Query("SELECT DATABASE()");
    if (named.Eof() || !named.Value(0)) throw Refusal("the connection string names no database: " + shown);
  }
  const std::vector<std::string> existing = ExistingFeeTables(*connection);
  if (!existing.empty()) {
    if (!options.replace) {
      throw Refusal("the database already holds " + Joined(existing) +
                    "; nothing was changed (--replace drops and recreates the tables): " + shown);
    }
    for (const std::string& table : tq::FeeTableNames()) connection->Execute("DROP TABLE IF EXISTS " + table);
  }
  tq::CreateFeeSchema(*connection);

  const auto start = std::chrono::steady_clock::now();
  tq::Transaction transaction(*connection);
  const tq::demo::DemoCounts counts = tq::demo::WriteDemoData(*connection, options.size);
  transaction.Commit();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!options.writeConnectDir.empty()) {
    WriteConnectFile(options.writeConnectDir, connectLine, HoldsPassword(ConnectFileStringOf(options)));
  }

  std::printf(
      "tq-demo-db: made %s in %.1f s\n"
      "  branches %d, open classes %ld, closed classes %ld, enrolments %ld, fee kinds %ld,\n"
      "  fee lines %ld, summary rows %ld, prepayments %ld\n"
      "  first run: month 9405 as user DEMO of branch 01 (NORIGHT lacks the right)\n",
      shown.c_str(), seconds, options.size.branches, counts.openClasses, counts.closedClasses, counts.students,
      counts.feeKinds, counts.feeLines, counts.summaryRows, counts.prepayments);
  if (!options.writeConnectDir.empty()) {
    std::printf("  connect.TXT written to %s\n", fs::absolute(options.writeConnectDir).string().c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A server that drops the connection while the tool writes to it is an
  // error of that statement, never the end of the tool.
  std::signal(SIGPIPE, SIG_IGN);
  DemoOptions options;
  try {
    options = tq::demo::ParseDemoOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& fault) {
    std::fprintf(stderr, "tq-demo-db: %s\n%s", fault.what(), tq::demo::kDemoUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(tq::demo::kDemoUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tq-demo-db %s\n", std::string(tq::ProgramVersion()).c_str());
    return 0;
  }
  try {
    return Run(options);
  } catch (const Refusal& refusal) {
    std::fprintf(stderr, "tq-demo-db: %s\n", refusal.what());
  } catch (const tq::DbError& error) {
    std::fprintf(stderr, "tq-demo-db: database error %ld: %s\n", error.Number(), error.Description().c_str());
    if (!error.Statement().empty()) {
      std::fprintf(stderr, "  in: %s\n", tq::LeftChars(error.Statement(), 300).c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tq-demo-db: %s\n", error.what());
  }
  return 1;
}
