// Faults between the client and the tier, made for real: a tier that is
// down, a statement the tier cancels at its time-out, a tier that no longer
// answers, and a reply that does not follow the format.
#include <httplib.h>

#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "common/host.h"
#include "data/db_error.h"
#include "data/remote_client.h"
#include "data/remote_wire.h"
#include "data/sql_error_box.h"
#include "data/statement_signing.h"
#include "remote_tier_fixture.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Signed(const std::string& statement) {
  return StatementSignature(statement, WeightsOfLine(kTierWeights)) + statement;
}

class RemoteFaultTest : public RawStatementTierTest {};

TEST_P(RemoteFaultTest, ATierThatIsDownIsRaisedAndIsUsedAgainOnceItServes) {
  RemoteClient client(tier_->Address());
  EXPECT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), "1");
  tier_->Kill();
  for (const bool execution : {true, false}) {
    SCOPED_TRACE(execution ? "a statement" : "a query");
    try {
      if (execution) {
        client.data.ExecuteStatement("DELETE FROM FNC01");
      } else {
        client.data.QueryScalar("SELECT COUNT(*) FROM FNC01");
      }
      ADD_FAILURE() << "no error was raised";
    } catch (const DbError& error) {
      EXPECT_EQ(error.Number(), wire::kTierUnreachable);
      EXPECT_EQ(error.Kind(), DbFailureKind::ConnectionLost);
      EXPECT_THAT(error.Description(), HasSubstr(tier_->Address()));
    }
  }
  EXPECT_TRUE(client.host.boxes.empty());
  EXPECT_FALSE(client.data.HasSharedResultSet());
  tier_->Restart(Launch());
  EXPECT_TRUE(client.data.ExecuteStatement("UPDATE FNC01 SET FNC_ID = 'AGAIN'"));
  EXPECT_EQ(Scalar("SELECT FNC_ID FROM FNC01"), "AGAIN");
}

TEST_P(RemoteFaultTest, AnAddressWithAPasswordReachesTheTierAndNeverShowsIt) {
  const std::string address = "http://clerk:s3cret@" + tier_->Address().substr(std::string("http://").size());
  RemoteClient client(address);
  EXPECT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), "1");
  tier_->Kill();
  try {
    client.data.QueryScalar("SELECT COUNT(*) FROM FNC01");
    ADD_FAILURE() << "no error was raised";
  } catch (const DbError& error) {
    EXPECT_THAT(error.Description(), HasSubstr("http://clerk:***@127.0.0.1:"));
    EXPECT_THAT(error.Description(), testing::Not(HasSubstr("s3cret")));
  }
  EXPECT_THAT(tier_->Log(), testing::Not(HasSubstr("s3cret")));
}

TEST_P(RemoteFaultTest, AStatementPastTheTimeOutShowsTheTimeOutBox) {
  struct Case {
    std::string name;
    std::function<void()> before;  // makes the next statement wait
    std::function<void()> after;
    RemoteClientSettings client;
  };
  tier_ = StartTier({"--statement-timeout", "1"});
  const std::vector<Case> cases = {
      {"the tier cancels a statement that waits for another writer",
       [&] {
         Admin().Begin();
         Admin().Execute("UPDATE FNC01 SET FNC_ID = 'HELD'");
       },
       [&] { Admin().Rollback(); },
       RemoteClientSettings{}},
      {"the tier does not answer", [&] { tier_->Freeze(); }, [&] { tier_->Thaw(); },
       RemoteClientSettings{.caFile = "", .connectTimeout = std::chrono::seconds(5),
                            .replyTimeout = std::chrono::seconds(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteClient client(tier_->Address());
    client.data.SetRemoteObjectFactory(HttpRemoteObjectFactory(c.client));
    ASSERT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), "1");  // the connection is open
    const std::string statement = "UPDATE FNC01 SET FNC_ID = 'LATE'";
    c.before();
    EXPECT_FALSE(client.data.ExecuteStatement(statement));
    c.after();
    const std::vector<ShownBox>& boxes = client.host.boxes;
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "執行失敗！");
    EXPECT_THAT(boxes[1].text, StartsWith("網路壅塞造成功能並未執行成功，請將此狀況告知系統人員：\r\r"));
    EXPECT_THAT(boxes[1].text, testing::EndsWith("\r\r" + Signed(statement)));
    EXPECT_EQ(boxes[1].caption, "SQL 問題");
  }
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /proc_data 200 time-out"));
}

// True once a connection to the port holds bytes its server has not read:
// a request has reached a tier that does not read it.
bool UnreadRequestAt(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the header
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const bool established = state == "01";
    const int localPort = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    const unsigned long unread = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    if (established && localPort == port && unread > 0) return true;
  }
  return false;
}

TEST_P(RemoteFaultTest, EachFailureOfACallIsToldByItsKind) {
  struct Case {
    std::string name;
    std::function<void(RemoteClient&)> before;  // what the call then meets
    std::string query;
    long number;
    DbFailureKind kind;
  };
  // One tier for all, down at the end.
  const std::vector<Case> cases = {
      {"the tier refuses the signature",
       [](RemoteClient& client) { client.context.SigningWeights = WeightsOfLine("other weights"); },
       "SELECT COUNT(*) FROM FNC01", wire::kSignatureMismatch, DbFailureKind::Refused},
      {"the database fails the query", [](RemoteClient&) {}, "SELECT X FROM NO_SUCH_TABLE",
       GetParam() == DatabaseKind::SQLite ? 1 : 1146, DbFailureKind::Other},
      {"the tier does not answer in time", [&](RemoteClient&) { tier_->Freeze(); }, "SELECT COUNT(*) FROM FNC01",
       kRemoteTimeoutNumber, DbFailureKind::TimeOut},
      {"the tier is down", [&](RemoteClient&) { tier_->Kill(); }, "SELECT COUNT(*) FROM FNC01", wire::kTierUnreachable,
       DbFailureKind::ConnectionLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteClient client(tier_->Address());
    client.data.SetRemoteObjectFactory(HttpRemoteObjectFactory(
        {.caFile = "", .connectTimeout = std::chrono::seconds(5), .replyTimeout = std::chrono::seconds(1)}));
    ASSERT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), "1");  // the connection is open
    c.before(client);
    try {
      client.data.QueryScalar(c.query);
      ADD_FAILURE() << "no error was raised";
    } catch (const DbError& error) {
      EXPECT_EQ(error.Number(), c.number) << error.Description();
      EXPECT_EQ(error.Kind(), c.kind) << error.Description();
    }
    tier_->Thaw();
  }
}

TEST_P(RemoteFaultTest, ATierThatDiesDuringTheCallIsALostConnectionNotATimeOut) {
  RemoteClient client(tier_->Address());
  ASSERT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), "1");
  tier_->Freeze();
  std::future<std::optional<DbError>> call = std::async(std::launch::async, [&]() -> std::optional<DbError> {
    try {
      client.data.QueryScalar("SELECT COUNT(*) FROM FNC01");
    } catch (const DbError& error) {
      return error;
    }
    return std::nullopt;
  });
  // Killed once the request has reached it, long before the reply's 60 s.
  while (!UnreadRequestAt(tier_->Port())) {
    ASSERT_NE(call.wait_for(std::chrono::milliseconds(10)), std::future_status::ready) << "the call ended first";
  }
  tier_->Kill();
  const std::optional<DbError> error = call.get();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Number(), wire::kCallBroken) << error->Description();
  EXPECT_EQ(error->Kind(), DbFailureKind::ConnectionLost);
}

TQ_ON_BOTH_DATABASES(RemoteFaultTest);

// A server that answers like no tier: every reply breaks the format.
class BrokenTier {
 public:
  BrokenTier() {
    server_.Get("/health", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{\"status\":\"ok\"}", "application/json");
    });
    server_.Post("/proc_data", [](const httplib::Request&, httplib::Response& response) {
      response.status = 502;
      response.set_content("<html>Bad Gateway</html>", "text/html");
    });
    server_.Post("/Qry_Data", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{\"rows\":[[1500]]}", "application/json");  // a number, not a text
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~BrokenTier() {
    server_.stop();
    thread_.join();
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A server that answers every query with the reply a case sets: a tier of
// an earlier version, which names no kind, a later one, a proxy.
class ScriptedTier {
 public:
  ScriptedTier() {
    server_.Get("/health", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{\"status\":\"ok\"}", "application/json");
    });
    server_.Post("/Qry_Data", [this](const httplib::Request&, httplib::Response& response) {
      const std::lock_guard<std::mutex> lock(mutex_);
      response.status = status_;
      response.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ScriptedTier() {
    server_.stop();
    thread_.join();
  }
  void Answer(int status, std::string body) {
    const std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  int port_ = 0;
  std::thread thread_;
};

struct ScriptedReply {
  const char* name;
  int status;
  const char* body;
  long number;
  DbFailureKind kind;
};

class RemoteReplyKindTest : public ::testing::TestWithParam<ScriptedReply> {};

TEST_P(RemoteReplyKindTest, TheClientTakesTheKindTheTierTold) {
  ScriptedTier tier;
  tier.Answer(GetParam().status, GetParam().body);
  RemoteClient client(tier.Address());
  try {
    client.data.QueryScalar("SELECT COUNT(*) FROM FNC01");
    ADD_FAILURE() << "no error was raised";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), GetParam().number) << error.Description();
    EXPECT_EQ(error.Kind(), GetParam().kind) << error.Description();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RemoteReplyKindTest,
    ::testing::Values(
        ScriptedReply{"Told", 200, R"({"error":{"number":1213,"description":"x","kind":"conflict"}})", 1213,
                      DbFailureKind::Conflict},
        ScriptedReply{"ToldRefusal", 409, R"({"error":{"number":-20007,"description":"x","kind":"refused"}})",
                      wire::kRunLeaseLost, DbFailureKind::Refused},
        ScriptedReply{"AKindOfALaterTierCountsAsUntold", 200,
                      R"({"error":{"number":1146,"description":"x","kind":"new_kind"}})", 1146, DbFailureKind::Other},
        ScriptedReply{"AnEarlierTiersTimeOut", 200, R"({"error":{"number":-2147217871,"description":"x"}})",
                      kRemoteTimeoutNumber, DbFailureKind::TimeOut},
        ScriptedReply{"AnEarlierTiersRefusal", 403, R"({"error":{"number":-20002,"description":"x"}})",
                      wire::kSignatureMismatch, DbFailureKind::Refused},
        ScriptedReply{"AnEarlierTiersDatabaseError", 200, R"({"error":{"number":1146,"description":"x"}})", 1146,
                      DbFailureKind::Other},
        ScriptedReply{"AStatusOfFailureWithoutTheError", 404, R"({"rows":[]})", wire::kMalformedReply,
                      DbFailureKind::Refused},
        ScriptedReply{"AProxysPage", 502, "<html>Bad Gateway</html>", wire::kMalformedReply, DbFailureKind::Other}),
    [](const ::testing::TestParamInfo<ScriptedReply>& info) { return std::string(info.param.name); });

TEST(RemoteReplyTest, AReplyThatBreaksTheFormatIsAnErrorWithTheStatement) {
  BrokenTier broken;
  RemoteClient client(broken.Address());
  EXPECT_FALSE(client.data.ExecuteStatement("DELETE FROM FNC01"));
  ASSERT_EQ(client.host.boxes.size(), 2u);
  EXPECT_EQ(client.host.boxes[0].text, "執行失敗！");
  EXPECT_THAT(client.host.boxes[1].text, StartsWith("執行錯誤，請將此狀況告知系統人員：\r\rError Code:-20011\r"));
  try {
    client.data.QueryScalar("SELECT PREPAY_AMT FROM TQM06");
    ADD_FAILURE() << "no error was raised";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), wire::kMalformedReply);
    EXPECT_EQ(error.Statement(), Signed("SELECT PREPAY_AMT FROM TQM06"));
  }
}

}  // namespace
}  // namespace tq::test
