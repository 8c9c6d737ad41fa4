// The tier tells a balancer the truth: its health check says 503
// "database_unreachable" while its database is down and 200 once it is
// back, answered at once all the while; and a request that waited past the
// time its client waits for the reply is answered 503 without being run.
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "data/remote_wire.h"
#include "remote_tier_fixture.h"
#include "support/private_mariadb_server.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct HealthAnswer {
  int status = 0;  // 0: no answer
  std::string body;
  Clock::duration took{};
};

HealthAnswer AskHealth(const std::string& address) {
  httplib::Client http(address);
  http.set_read_timeout(10s);
  const Clock::time_point start = Clock::now();
  const httplib::Result result = http.Get(std::string(wire::kHealthPath));
  HealthAnswer answer;
  answer.took = Clock::now() - start;
  if (result) {
    answer.status = result->status;
    answer.body = result->body;
  }
  return answer;
}

// Asks until the health check answers `status`, within `limit`; the last answer.
HealthAnswer HealthUntil(const std::string& address, int status, Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  HealthAnswer answer = AskHealth(address);
  while (answer.status != status && Clock::now() < deadline) {
    EXPECT_LT(answer.took, 2s) << "the health check waited";
    std::this_thread::sleep_for(200ms);
    answer = AskHealth(address);
  }
  return answer;
}

std::string StatusField(const std::string& body) {
  const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  return json.is_object() && json.contains("status") && json["status"].is_string() ? json["status"].get<std::string>()
                                                                                   : std::string();
}

TEST(TierHealthTest, TheHealthCheckSaysWhenTheDatabaseIsDownAndWhenItIsBack) {
  TQ_REQUIRE_DATABASE(DatabaseKind::MariaDB);
  PrivateMariaDbServer server;
  ASSERT_TRUE(server.Started()) << "the private server did not start";
  TempFolder folder;
  TierStarter tiers(folder, server.NewDatabase("tq_health"));
  TierProcess tier(tiers.Launch(), folder.Path() / "tier.log");

  const HealthAnswer up = AskHealth(tier.Address());
  EXPECT_EQ(up.status, 200);
  EXPECT_EQ(StatusField(up.body), "ok");

  server.Crash();
  const HealthAnswer down = HealthUntil(tier.Address(), 503, 15s);
  ASSERT_EQ(down.status, 503) << down.body;
  EXPECT_EQ(StatusField(down.body), "database_unreachable");
  EXPECT_LT(down.took, 2s);

  server.Restart();
  ASSERT_TRUE(server.Started());
  const HealthAnswer back = HealthUntil(tier.Address(), 200, 20s);
  EXPECT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(StatusField(back.body), "ok");
  EXPECT_THAT(tier.Log(), HasSubstr("GET /health 503 health: database unreachable "));
}

// A request sent over a connection of its own, with its deadline header.
std::string PostWithDeadline(int port, long long deadlineMillis) {
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(20s);
  const httplib::Headers headers = {{"X-Tq-Deadline", std::to_string(deadlineMillis)}};
  const httplib::Result result = http.Post(std::string(wire::kReadPath), headers, "{}", "application/json");
  return result ? std::to_string(result->status) + " " + result->body : "no answer";
}

long long UnixMillis(std::chrono::system_clock::duration from_now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             (std::chrono::system_clock::now() + from_now).time_since_epoch())
      .count();
}

class TierQueueDeadlineTest : public RemoteTierTest {};

TEST_P(TierQueueDeadlineTest, ARequestThatWaitedPastItsClientsDeadlineIsNotRun) {
  tier_ = StartTier({"--threads", "1"});
  // The tier stops still while the request waits for it: when it goes on,
  // the client's deadline has passed.
  tier_->Freeze();
  std::string late;
  std::thread client([&] { late = PostWithDeadline(tier_->Port(), UnixMillis(500ms)); });
  std::this_thread::sleep_for(1500ms);
  tier_->Thaw();
  client.join();
  EXPECT_THAT(late, testing::StartsWith("503 "));
  EXPECT_THAT(late, HasSubstr("\"kind\":\"busy\""));
  EXPECT_THAT(late, HasSubstr("未執行"));
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /read 503 refused -20008 waited too long "));

  // With time left, the same request reaches the operation (and is refused
  // there for what it is: no signed request at all).
  const std::string inTime = PostWithDeadline(tier_->Port(), UnixMillis(30s));
  EXPECT_THAT(inTime, testing::Not(testing::StartsWith("503 "))) << inTime;
  // A deadline that is no number is refused as framing.
  httplib::Client http(tier_->Address());
  const httplib::Result bad =
      http.Post(std::string(wire::kReadPath), httplib::Headers{{"X-Tq-Deadline", "soon"}}, "{}", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

INSTANTIATE_TEST_SUITE_P(Databases, TierQueueDeadlineTest, ::testing::Values(DatabaseKind::SQLite), KindParamName);

}  // namespace
}  // namespace tq::test
