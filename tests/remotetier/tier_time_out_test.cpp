// A signed query cannot hold the tier: a statement that never ends is ended
// at the statement time-out on SQLite too, and SIGTERM stops the tier even
// while such a statement runs: after its grace the tier ends the statements
// still running, answers them as cancelled and exits 0. The health check is
// answered while the statement keeps every worker busy.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "data/db_error.h"
#include "data/remote_object.h"
#include "remote_tier_fixture.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// Counts without end: the recursion has no stop, and nothing is written.
const std::string kNeverEndingQuery =
    "SELECT COUNT(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n) AS t";

// The processor time a process has used, in clock ticks.
long ProcessorTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long user = 0;
  long system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stol(field);
    if (i == 15) system = std::stol(field);
  }
  return user + system;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class TierTimeOutTest : public RawStatementTierTest {};

TEST_P(TierTimeOutTest, AQueryThatNeverEndsIsEndedAtTheTimeOut) {
  tier_ = StartTier({"--statement-timeout", "1"});
  RemoteClient client(tier_->Address());
  try {
    client.data.QueryScalar(kNeverEndingQuery);
    ADD_FAILURE() << "the query came back";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), kRemoteTimeoutNumber);
  }
  // The tier goes on serving, on a connection of its pool.
  EXPECT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), "1");
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /Qry_Data 200 time-out"));
}

// MariaDB's own time-out (max_statement_time) is tested with the time-out
// box; MariaDB also bounds a recursion, so the query ends there anyway.
INSTANTIATE_TEST_SUITE_P(Databases, TierTimeOutTest, ::testing::Values(DatabaseKind::SQLite), KindParamName);

class TierStopGraceTest : public RawStatementTierTest {};

TEST_P(TierStopGraceTest, SigtermEndsAStatementThatOutlastsTheGraceAndTheTierExitsZero) {
  tier_ = StartTier({"--statement-timeout", "3600", "--threads", "1"});
  const bool sqlite = GetParam() == DatabaseKind::SQLite;
  // SQLite: a query that never ends. MariaDB: a query that waits for a row
  // lock the test holds until the tier has stopped.
  const std::string query = sqlite ? kNeverEndingQuery : "SELECT FNC_ID FROM FNC01 FOR UPDATE";
  if (!sqlite) {
    Admin().Begin();
    Admin().Execute("UPDATE FNC01 SET FNC_ID = 'LOCKED'");
  }
  long answered = 0;
  std::thread clerk([&] {
    RemoteClient client(tier_->Address());
    try {
      client.data.QueryScalar(query);
    } catch (const DbError& error) {
      answered = error.Number();
    }
  });
  const long idle = ProcessorTicks(tier_->Pid());
  ASSERT_TRUE(WaitFor([&] {
    if (sqlite) return ProcessorTicks(tier_->Pid()) > idle + 30;
    return Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '" + query + "'") == "1";
  }));
  // The one worker is busy; the balancer's health check is still answered.
  httplib::Client http(tier_->Address());
  const httplib::Result health = http.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  const Clock::time_point signalled = Clock::now();
  EXPECT_EQ(tier_->Stop(), 0);
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - signalled);
  clerk.join();
  if (!sqlite) Admin().Rollback();
  EXPECT_LT(took.count(), 40) << "the grace is 10 s";
  EXPECT_EQ(answered, kRemoteTimeoutNumber);
  const std::string log = tier_->Log();
  EXPECT_THAT(log, HasSubstr("tq-remote-tier: ending the statements still running"));
  EXPECT_THAT(log, HasSubstr("POST /Qry_Data 200 interrupted "));
  EXPECT_THAT(log, HasSubstr("tq-remote-tier: stopped"));
}

TQ_ON_BOTH_DATABASES(TierStopGraceTest);

}  // namespace
}  // namespace tq::test
