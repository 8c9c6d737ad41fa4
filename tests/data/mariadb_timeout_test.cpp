// A MariaDB server that stops answering (its process stopped by its id, as
// a hung machine would) fails the statement after the connection's read or
// write time-out, naming the lost connection, instead of hanging the run.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "data/connection.h"
#include "data/db_error.h"
#include "support/private_mariadb_server.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

using test::DatabaseKind;

// Wakes the server when the test ends in any way, before the statement's
// thread is waited for.
struct ThawAtEnd {
  test::PrivateMariaDbServer& server;
  ~ThawAtEnd() { server.Thaw(); }
};

struct StalledStatement {
  const char* name;
  const char* timeoutKey;
  // The statement, sent while the server answers or just after it stopped.
  std::string (*statement)();
  // True: the server is stopped while it carries out the statement; false:
  // before the statement is sent.
  bool stopMidStatement;
  long clientNumber;  // lost during the statement (2013), or gone while it was sent (2006)
};

class MariaDbTimeoutTest : public ::testing::TestWithParam<StalledStatement> {};

std::optional<DbError> ErrorOf(Connection& connection, const std::string& statement) {
  try {
    connection.Query(statement);
  } catch (const DbError& error) {
    return error;
  }
  return std::nullopt;
}

TEST_P(MariaDbTimeoutTest, AServerThatStopsAnsweringFailsTheStatementNamingTheLostConnection) {
  TQ_REQUIRE_DATABASE(DatabaseKind::MariaDB);
  test::PrivateMariaDbServer server;
  ASSERT_TRUE(server.Started()) << "the private server did not start";
  test::TempFolder folder;
  auto watcher = OpenDirectConnection(server.ConnectionString(), folder.AppFolder());
  // Test-sized: long enough for the statement while the server answers.
  auto connection = OpenDirectConnection(
      server.ConnectionString() + ";" + GetParam().timeoutKey + "=4", folder.AppFolder());
  const std::string statement = GetParam().statement();

  if (!GetParam().stopMidStatement) server.Freeze();
  std::future<std::optional<DbError>> outcome =
      std::async(std::launch::async, [&] { return ErrorOf(*connection, statement); });
  ThawAtEnd thaw{server};
  if (GetParam().stopMidStatement) {
    // Stopped once the server shows the statement at work.
    for (;;) {
      const ResultSet running = watcher->Query(
          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'");
      if (running.Value(0).value_or("0") != "0") break;
      ASSERT_NE(outcome.wait_for(std::chrono::milliseconds(20)), std::future_status::ready) << "ended too soon";
    }
    server.Freeze();
  }

  // Only a hang fails here: the time-out is a few seconds.
  ASSERT_EQ(outcome.wait_for(std::chrono::minutes(3)), std::future_status::ready) << "the statement hung";
  const std::optional<DbError> error = outcome.get();
  ASSERT_TRUE(error.has_value()) << "the statement succeeded on a stopped server";
  EXPECT_EQ(error->Number(), GetParam().clientNumber) << error->Description();
  EXPECT_NE(error->Description().find("連線中斷"), std::string::npos) << error->Description();
  EXPECT_NE(error->Description().find("4 秒"), std::string::npos) << error->Description();
  EXPECT_EQ(error->Statement().size(), statement.size());

  // The connection is not silently made again: the next statement fails at once.
  server.Thaw();
  const std::optional<DbError> next = ErrorOf(*connection, "SELECT 1");
  ASSERT_TRUE(next.has_value());
  EXPECT_NE(next->Description().find("連線中斷"), std::string::npos) << next->Description();
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, MariaDbTimeoutTest,
    ::testing::Values(
        StalledStatement{"ReadWhileTheServerWorks", "ReadTimeout", [] { return std::string("SELECT SLEEP(2)"); },
                         true, 2013},
        // Bigger than the socket's buffers: the sending itself stalls.
        StalledStatement{"WriteOfALargeStatement", "WriteTimeout",
                         [] { return "SELECT '" + std::string(8 << 20, 'x') + "' AS BIG"; }, false, 2006}),
    [](const ::testing::TestParamInfo<StalledStatement>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq
