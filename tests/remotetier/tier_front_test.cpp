// The tier's http front against clients that do not play fair, none of them
// holding the key: slow and idle connections lock no clerk out, a port a
// tier listens on is not taken by a second one, and a request whose framing
// two readers could take differently is refused with 400.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>

#include "data/open_connection.h"
#include "data/remote_wire.h"
#include "remote_tier_fixture.h"
#include "tools/tool_run.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A connection to the tier that sends exactly the bytes it is given.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return connected_; }
  bool Send(std::string_view bytes) { return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }

  // Everything the tier sends until it closes the connection; empty when it
  // has not closed it within the limit.
  std::optional<std::string> UntilClosed(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return received;
      received.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The status of the tier's reply, 0 when there is none.
int StatusOf(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(reply.substr(9, 3));
}

class TierFrontTest : public RawStatementTierTest {};

TEST_P(TierFrontTest, SlowAndIdleConnectionsLockNoClerkOut) {
  tier_ = StartTier({"--threads", "2"});
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawConnection>(tier_->Port()));
  // Eight connections that send a request's head one byte at a time.
  const std::string head = "POST /proc_data HTTP/1.1\r\nHost: tier\r\nContent-Length: 2\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawConnection>(tier_->Port()));
    slow.back()->Send(head.substr(0, 1));
  }
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    for (size_t at = 1; trickling && at < head.size(); ++at) {
      for (auto& connection : slow) connection->Send(head.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  // A clerk is served, and the balancer's health check answered.
  RemoteClient client(tier_->Address());
  EXPECT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), "1");
  EXPECT_TRUE(client.data.ExecuteStatement("UPDATE FNC01 SET FNC_ID = 'SERVED'"));
  httplib::Client http(tier_->Address());
  const httplib::Result health = http.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_TRUE(client.host.boxes.empty());

  // The tier closes each of them by itself.
  for (auto& connection : slow) EXPECT_TRUE(connection->UntilClosed());
  trickling = false;
  trickle.join();
  for (auto& connection : idle) EXPECT_EQ(connection->UntilClosed(), std::optional<std::string>(""));
  EXPECT_EQ(Scalar("SELECT FNC_ID FROM FNC01"), "SERVED");
  const std::string log = tier_->Log();
  size_t tooSlow = 0;
  for (size_t at = log.find(" 408 too slow "); at != std::string::npos; at = log.find(" 408 too slow ", at + 1)) ++tooSlow;
  EXPECT_EQ(tooSlow, 8u);
}

// The tier's resident memory in bytes.
size_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

TEST_P(TierFrontTest, StrangersSendingLargeBodiesSlowlyHoldNoMoreThanTheBudget) {
  constexpr size_t kMiB = size_t{1} << 20;
  tier_ = StartTier({"--request-memory", "4", "--connections-per-address", "1000"});
  const size_t before = ResidentBytes(tier_->Pid());
  // Each sends a whole head and all but the last byte of a 1 MiB body.
  const std::string head = "POST /run_class HTTP/1.1\r\nHost: tier\r\nContent-Length: " + std::to_string(kMiB) + "\r\n\r\n";
  const std::string body(kMiB - 1, 'x');
  std::vector<std::unique_ptr<RawConnection>> strangers;
  for (int i = 0; i < 40; ++i) {
    strangers.push_back(std::make_unique<RawConnection>(tier_->Port()));
    ASSERT_TRUE(strangers.back()->Connected());
    ASSERT_TRUE(strangers.back()->Send(head + body));
  }
  // Four bodies fill the budget: even a small request is answered busy now,
  // the health check still at once.
  RawConnection small(tier_->Port());
  small.Send("POST /read HTTP/1.1\r\nHost: tier\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  const std::optional<std::string> busy = small.UntilClosed();
  ASSERT_TRUE(busy);
  EXPECT_EQ(StatusOf(*busy), 503) << *busy;
  EXPECT_THAT(*busy, HasSubstr("\"kind\":\"busy\""));
  const auto asked = std::chrono::steady_clock::now();
  httplib::Client http(tier_->Address());
  const httplib::Result health = http.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  const size_t during = ResidentBytes(tier_->Pid());
  EXPECT_LT(during, before + 20 * kMiB) << "40 MiB sent, 4 MiB allowed";

  // None of them is closed to make room: each ends at its own time limit.
  for (auto& stranger : strangers) {
    const std::optional<std::string> ended = stranger->UntilClosed();
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, "");
  }
  size_t tooSlow = 0;
  const std::string log = tier_->Log();
  for (size_t at = log.find(" 408 too slow "); at != std::string::npos; at = log.find(" 408 too slow ", at + 1)) ++tooSlow;
  EXPECT_EQ(tooSlow, 40u);
  EXPECT_THAT(log, HasSubstr("POST /read 503 refused -20008 request memory "));
  // The budget is whole again: the same small request reaches its operation.
  RawConnection after(tier_->Port());
  after.Send("POST /read HTTP/1.1\r\nHost: tier\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  const std::optional<std::string> served = after.UntilClosed();
  ASSERT_TRUE(served);
  EXPECT_NE(StatusOf(*served), 503) << *served;
}

TEST_P(TierFrontTest, OneAddressHoldsNoMoreConnectionsThanItsLimitWhileTheyRead) {
  tier_ = StartTier({"--connections-per-address", "2"});
  // Two connections in the middle of a request: neither is closed for a third.
  const std::string head = "POST /read HTTP/1.1\r\nHost: tier\r\nContent-Length: 2\r\n";
  RawConnection first(tier_->Port());
  RawConnection second(tier_->Port());
  ASSERT_TRUE(first.Send(head));
  ASSERT_TRUE(second.Send(head));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RawConnection third(tier_->Port());
  third.Send("POST /read HTTP/1.1\r\nHost: tier\r\nContent-Length: 2\r\n\r\n{}");
  const std::optional<std::string> busy = third.UntilClosed();
  ASSERT_TRUE(busy);
  EXPECT_EQ(StatusOf(*busy), 503) << *busy;
  EXPECT_THAT(*busy, HasSubstr("\"kind\":\"busy\""));
  // The balancer's check is still answered from that address.
  RawConnection health(tier_->Port());
  health.Send("GET /health HTTP/1.1\r\nHost: tier\r\nConnection: close\r\n\r\n");
  const std::optional<std::string> answered = health.UntilClosed();
  ASSERT_TRUE(answered);
  EXPECT_EQ(StatusOf(*answered), 200);
  // The two finish their requests and are answered by the operation.
  ASSERT_TRUE(first.Send("Connection: close\r\n\r\n{}"));
  ASSERT_TRUE(second.Send("Connection: close\r\n\r\n{}"));
  for (RawConnection* reading : {&first, &second}) {
    const std::optional<std::string> reply = reading->UntilClosed();
    ASSERT_TRUE(reply);
    EXPECT_NE(StatusOf(*reply), 503) << *reply;
    EXPECT_NE(StatusOf(*reply), 0) << *reply;
  }
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /read 503 refused -20008 connections per address "));
}

// A clerk who meets a tier that answers "busy" is told so, not sent to see
// whether the tier runs and its address is right.
TEST_P(TierFrontTest, ABusyTierIsToldAsBusyAtTheOpening) {
  tier_ = StartTier({"--connections-per-address", "1"});
  RawConnection holding(tier_->Port());
  ASSERT_TRUE(holding.Send("POST /read HTTP/1.1\r\nHost: tier\r\nContent-Length: 2\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RemoteClient client(tier_->Address());
  const ConnectionTest test = TestConnection(client.data);
  ASSERT_FALSE(test.Passed());
  const ConnectionAdvice advice = AdviseOnConnectionTest(test, "Enc.rpt");
  EXPECT_THAT(advice.cause, HasSubstr("忙碌")) << advice.cause;
  EXPECT_THAT(advice.cause, Not(HasSubstr("連不到"))) << advice.cause;
  EXPECT_THAT(advice.cure, HasSubstr("稍後再試")) << advice.cure;
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /read 503 refused -20008 connections per address "));
}

TEST_P(TierFrontTest, ASecondTierOnATakenPortExitsOne) {
  const ToolRun second =
      RunTool(TQ_REMOTE_TIER_EXE, folder_,
              {"--listen", "127.0.0.1:" + std::to_string(tier_->Port()), "--connect", db_->ConnectionString(),
               "--signing-file", Launch().signingFile});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_THAT(second.err, HasSubstr("127.0.0.1:" + std::to_string(tier_->Port())));
  EXPECT_THAT(second.err, HasSubstr("已有其他程式"));
  // Every client still reaches the one tier.
  for (int i = 0; i < 10; ++i) {
    RemoteClient client(tier_->Address());
    EXPECT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), "1");
  }
  EXPECT_EQ(tier_->Stop(), 0);
}

struct FramingCase {
  std::string name;
  std::string request;
  int status;
};

TEST_P(TierFrontTest, RequestsFramedAmbiguouslyAreRefused) {
  const std::string body = "{}";
  const std::string host = "Host: tier\r\n";
  const auto post = [&](const std::string& path, const std::string& headers) {
    return "POST " + path + " HTTP/1.1\r\n" + host + headers + "\r\n" + body;
  };
  const std::vector<FramingCase> cases = {
      {"the health check", "GET /health HTTP/1.1\r\n" + host + "\r\n", 200},
      {"two lengths", post("/Qry_Data", "Content-Length: 2\r\nContent-Length: 5\r\n"), 400},
      {"the same length twice", post("/Qry_Data", "Content-Length: 2\r\nContent-Length: 2\r\n"), 400},
      {"a length and chunked", post("/Qry_Data", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n"), 400},
      {"chunked alone", post("/Qry_Data", "Transfer-Encoding: chunked\r\n"), 411},
      {"no length", post("/Qry_Data", ""), 411},
      {"a length that is no number", post("/Qry_Data", "Content-Length: 2x\r\n"), 400},
      {"a negative length", post("/Qry_Data", "Content-Length: -2\r\n"), 400},
      {"a blank before the colon", post("/Qry_Data", "Content-Length : 2\r\n"), 400},
      {"a folded header line", post("/Qry_Data", "Content-Length: 2\r\nX-Note: a\r\n b\r\n"), 400},
      {"a lone line feed", post("/Qry_Data", "Content-Length: 2\nX-Note: a\r\n"), 400},
      {"an absolute address", "POST http://tier/Qry_Data HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n" + body, 400},
      {"no host", "POST /Qry_Data HTTP/1.1\r\nContent-Length: 2\r\n\r\n" + body, 400},
      {"another version", "GET /health HTTP/2.0\r\n" + host + "\r\n", 400},
      {"an encoded slash", post("/..%2fQry_Data", "Content-Length: 2\r\n"), 400},
      {"an encoded slash in capitals", post("/x%2FQry_Data", "Content-Length: 2\r\n"), 400},
      {"an encoded backslash", post("/x%5cQry_Data", "Content-Length: 2\r\n"), 400},
      {"a control character in the path", "GET /health\x1b[2J HTTP/1.1\r\n" + host + "\r\n", 400},
      {"a path ending in an operation's path", post("/anything/x/Qry_Data", "Content-Length: 2\r\n"), 404},
      {"a proxy's path left in front", post("/tq47150/Qry_Data", "Content-Length: 2\r\n"), 404},
      {"an encoded line end", "GET /health%0aFORGED HTTP/1.1\r\n" + host + "\r\n", 404},
      {"a query after the path", "GET /health?x=1 HTTP/1.1\r\n" + host + "\r\n", 404},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(tier_->Port());
    ASSERT_TRUE(connection.Connected());
    connection.Send(c.request + "GET /health HTTP/1.1\r\nHost: tier\r\nConnection: close\r\n\r\n");
    const std::optional<std::string> reply = connection.UntilClosed();
    ASSERT_TRUE(reply);
    EXPECT_EQ(StatusOf(*reply), c.status) << *reply;
    // A refused framing ends the connection: what follows is never read as
    // a request of its own. Otherwise the health check after it is answered.
    const bool framed = c.status != 400 && c.status != 411;
    EXPECT_EQ(reply->find("HTTP/1.1 200", 1) != std::string::npos, framed) << *reply;
  }
  // Nothing a client sends can end a log line or start one.
  const std::string log = tier_->Log();
  EXPECT_THAT(log, HasSubstr("GET /health\\x1b[2J 400 refused -20001 "));
  EXPECT_THAT(log, HasSubstr("GET /health%0aFORGED 404 "));
  EXPECT_THAT(log, Not(HasSubstr("\nFORGED")));
  EXPECT_THAT(log, Not(HasSubstr("\x1b")));
}

// A proxy that keeps a path of its own in front of the tier's and strips it
// before it forwards.
class StrippingProxy {
 public:
  StrippingProxy(const std::string& tierAddress, std::string prefix) : tier_(tierAddress), prefix_(std::move(prefix)) {
    const auto forward = [this](const httplib::Request& request, httplib::Response& response) {
      const std::string path = request.path.substr(prefix_.size());
      std::lock_guard<std::mutex> lock(mutex_);
      const httplib::Result result = request.method == "GET"
                                         ? tier_.Get(path)
                                         : tier_.Post(path, request.body, request.get_header_value("Content-Type"));
      if (!result) {
        response.status = 502;
        return;
      }
      response.status = result->status;
      response.set_content(result->body, result->get_header_value("Content-Type"));
    };
    server_.Get(prefix_ + "/.*", forward);
    server_.Post(prefix_ + "/.*", forward);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~StrippingProxy() {
    server_.stop();
    thread_.join();
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + prefix_; }

 private:
  httplib::Client tier_;
  std::string prefix_;
  std::mutex mutex_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_P(TierFrontTest, AClientReachesTheTierThroughAProxyThatStripsItsPath) {
  StrippingProxy proxy(tier_->Address(), "/tq47150");
  RemoteClient client(proxy.Address());
  EXPECT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), "1");
  EXPECT_TRUE(client.data.ExecuteStatement("UPDATE FNC01 SET FNC_ID = 'PROXIED'"));
  EXPECT_TRUE(client.host.boxes.empty());
  EXPECT_EQ(Scalar("SELECT FNC_ID FROM FNC01"), "PROXIED");
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /proc_data 200 ok "));
}

// The front is the same whatever database stands behind it.
INSTANTIATE_TEST_SUITE_P(Databases, TierFrontTest, ::testing::Values(DatabaseKind::SQLite), KindParamName);

}  // namespace
}  // namespace tq::test
