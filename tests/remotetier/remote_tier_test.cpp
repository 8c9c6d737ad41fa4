// tq-remote-tier as its clients meet it: statements and queries carried out
// with their values as the direct mode reads them, requests refused before
// the database sees them, one log line per request, many clients at once,
// and a stop that lets the requests in flight finish.
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/big5.h"
#include "common/host.h"
#include "data/remote_wire.h"
#include "data/statement_signing.h"
#include "remote_tier_fixture.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Signed(const std::string& statement, const std::string& weights = kTierWeights) {
  return StatementSignature(statement, WeightsOfLine(weights)) + statement;
}

class TierStatementTest : public RawStatementTierTest {};

TEST_P(TierStatementTest, ValuesComeBackAsTheDirectModeReadsThem) {
  RemoteClient client(tier_->Address());
  const std::vector<std::string> inserts = {
      "INSERT INTO TQM06 (BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN) VALUES ('01','S1',NULL,1500,'C01','N')",
      "INSERT INTO TQM06 (BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN) VALUES ('01','S2','',250.5,'學費''s','Y')",
      "INSERT INTO TQM06 (BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN) VALUES ('01','S3','C01',-300,NULL,'')",
      "INSERT INTO TQM06 (BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN) VALUES ('01','S4','0',0.1,'null','N')",
  };
  for (const std::string& insert : inserts) EXPECT_TRUE(client.data.ExecuteStatement(insert));
  const std::string query = "SELECT STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN,PREPAY_AMT*2 FROM TQM06 ORDER BY STUD_NO";
  client.data.OpenQuery(query);
  const std::vector<DbRow> remote = client.data.SharedResultSet().Rows();
  client.data.ReleaseDataObjects();
  const ResultSet direct = Admin().Query(query);
  EXPECT_EQ(remote, direct.Rows());
  ASSERT_EQ(remote.size(), 4u);
  EXPECT_EQ(remote[0][1], std::nullopt);  // null, not an empty text
  EXPECT_EQ(remote[1][1], std::optional<std::string>(""));
  EXPECT_EQ(remote[1][2], std::optional<std::string>("250.5"));
  EXPECT_EQ(remote[2][2], std::optional<std::string>("-300"));
  EXPECT_EQ(client.data.QueryScalar("SELECT PREPAY_AMT FROM TQM06 WHERE STUD_NO='S1'"), "1500");
  EXPECT_TRUE(client.host.boxes.empty());
}

// Statements whose signatures the tier must compute exactly as the client
// does; each is carried out.
TEST_P(TierStatementTest, TheTierSignsAsTheClientDoes) {
  RemoteClient client(tier_->Address());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"exactly 20 characters: weight 1 on the last", "SELECT * FROM FNC01 "},
      {"21 characters: weight 2 again", "SELECT * FROM FNC01  "},
      {"Chinese text: each character once", "SELECT COUNT(*) FROM FNC01 WHERE FNC_ID <> '學費管理，結轉'"},
      {"a closing semicolon", "SELECT COUNT(*) FROM FNC01;"},
  };
  for (const auto& [name, statement] : cases) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(client.data.QueryScalar(statement));
  }
  EXPECT_TRUE(client.data.ExecuteStatement("UPDATE FNC01 SET FNC_ID = '學費' WHERE FNC_ID = 'TQ47150'"));
  EXPECT_EQ(Scalar("SELECT FNC_ID FROM FNC01"), "學費");
  EXPECT_TRUE(client.host.boxes.empty());
}

// A query that would answer more rows than a reply holds is refused, not
// answered in part.
TEST_P(TierStatementTest, AQueryOfTooManyRowsIsRefused) {
  Admin().Execute("CREATE TABLE NUMS (N INTEGER)");
  for (int n = 0; n < 11; ++n) Admin().Execute("INSERT INTO NUMS (N) VALUES (" + std::to_string(n) + ")");
  RemoteClient client(tier_->Address());
  // 11^5 = 161,051 rows.
  try {
    client.data.OpenQuery("SELECT a.N FROM NUMS a, NUMS b, NUMS c, NUMS d, NUMS e");
    ADD_FAILURE() << "no error was raised";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), wire::kTooManyRows) << error.Description();
  }
  client.data.ReleaseDataObjects();
  EXPECT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM NUMS a, NUMS b"), "121");
}

// The tier's peak resident memory, in KiB.
long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A query of far more rows than a reply holds is refused once its rows pass
// the bound, not after the tier has held them all: 11^6 = 1,771,561 rows
// held took the tier past 150 MiB.
TEST_P(TierStatementTest, AQueryOfTooManyRowsIsRefusedBeforeTheTierHoldsThemAll) {
  Admin().Execute("CREATE TABLE NUMS (N INTEGER)");
  for (int n = 0; n < 11; ++n) Admin().Execute("INSERT INTO NUMS (N) VALUES (" + std::to_string(n) + ")");
  RemoteClient client(tier_->Address());
  EXPECT_EQ(client.data.QueryScalar("SELECT COUNT(*) FROM NUMS"), "11");
  const long before = PeakResidentKib(tier_->Pid());
  ASSERT_GT(before, 0);
  try {
    client.data.OpenQuery("SELECT a.N, b.N, c.N FROM NUMS a, NUMS b, NUMS c, NUMS d, NUMS e, NUMS f");
    ADD_FAILURE() << "no error was raised";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), wire::kTooManyRows) << error.Description();
  }
  client.data.ReleaseDataObjects();
  EXPECT_LT(PeakResidentKib(tier_->Pid()) - before, 64 * 1024) << "KiB before: " << before;
}

struct RefusedCase {
  std::string name;
  std::string path;
  std::string body;
  int status;
  long number;
};

TEST_P(TierStatementTest, RequestsAreRefusedBeforeTheDatabaseSeesThem) {
  const auto body = [](const std::string& signedText, std::optional<std::string> key = kTierKey) {
    return wire::RequestBody({signedText, std::move(key), std::nullopt});
  };
  const std::string erase = "DELETE FROM FNC01 WHERE FNC_ID <> 'MARKER-VALUE'";
  const std::string big = "SELECT COUNT(*) FROM FNC01 WHERE FNC_ID <> '" + std::string(wire::kMaxRequestBytes, 'x') + "'";
  const std::vector<RefusedCase> cases = {
      {"not JSON", "/proc_data", "{\"text\": ", 400, wire::kMalformedRequest},
      {"no text", "/proc_data", "{\"key\":\"key-7\"}", 400, wire::kMalformedRequest},
      {"a text that is not a text", "/Qry_Data", "{\"text\":12}", 400, wire::kMalformedRequest},
      {"no signature", "/proc_data", body("DELETE"), 403, wire::kSignatureMismatch},
      {"a wrong signature", "/proc_data", body("0000000000" + erase), 403, wire::kSignatureMismatch},
      {"other weights", "/proc_data", body(Signed(erase, "other weights")), 403, wire::kSignatureMismatch},
      {"a changed statement", "/proc_data", body(Signed(erase) + " OR 1=1"), 403, wire::kSignatureMismatch},
      {"no key", "/proc_data", body(Signed(erase), std::nullopt), 403, wire::kKeyMismatch},
      {"another key", "/Qry_Data", body(Signed("SELECT * FROM FNC01"), "key-8"), 403, wire::kKeyMismatch},
      {"two statements", "/proc_data", body(Signed(erase + "; DELETE FROM ZTM00")), 400, wire::kSeveralStatements},
      {"a second statement behind a quoted semicolon", "/proc_data",
       body(Signed("DELETE FROM ZTM00 WHERE SYS_ID = ';' ; " + erase)), 400, wire::kSeveralStatements},
      {"a statement that is not a data statement", "/proc_data", body(Signed("DROP TABLE FNC01")), 400,
       wire::kNotADataStatement},
      {"a transaction left open", "/proc_data", body(Signed("BEGIN")), 400, wire::kNotADataStatement},
      {"the empty statement", "/proc_data", body(Signed("")), 400, wire::kNotADataStatement},
      {"too large", "/Qry_Data", body(Signed(big)), 413, wire::kRequestTooLarge},
      {"a lease claim without its parts", "/lease/acquire", body(Signed("01\tC01")), 400, wire::kMalformedRequest},
      {"a lease id that is none", "/lease/release", body(Signed("x' OR '1'='1")), 400, wire::kMalformedRequest},
  };
  httplib::Client http(tier_->Address());
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const httplib::Result result = http.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
    const wire::ExecutionReply reply = wire::ReadExecutionReply(result->body);
    ASSERT_TRUE(reply.failure);
    EXPECT_EQ(reply.failure->number, c.number);
    EXPECT_EQ(reply.failure->kind, DbFailureKind::Refused);
    EXPECT_FALSE(reply.carriedOut);
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM FNC01"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZTM00"), "1");
  // One line per request; the refusals name their numbers, never a
  // statement's values or the key.
  const std::string log = tier_->Log();
  EXPECT_THAT(log, HasSubstr("POST /proc_data 403 refused -20002"));
  EXPECT_THAT(log, HasSubstr("POST /Qry_Data 413 refused -20005"));
  EXPECT_THAT(log, Not(HasSubstr("MARKER-VALUE")));
  EXPECT_THAT(log, Not(HasSubstr(kTierKey)));
  EXPECT_THAT(log, Not(HasSubstr("key-8")));
}

TEST_P(TierStatementTest, HealthAnswersWithoutASignatureAndEveryRequestIsLogged) {
  httplib::Client http(tier_->Address());
  const httplib::Result health = http.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  RemoteClient client(tier_->Address());
  EXPECT_EQ(client.data.LookupValues("Count(*)", "FNC01"), "1");
  EXPECT_TRUE(client.data.ExecuteStatement("UPDATE FNC01 SET FNC_ID = 'x'"));
  EXPECT_FALSE(client.data.ExecuteStatement("UPDATE NO_SUCH_TABLE SET A = 1"));
  const std::string log = tier_->Log();
  EXPECT_THAT(log, HasSubstr(" 127.0.0.1:"));
  EXPECT_THAT(log, HasSubstr("GET /health 200 health"));
  EXPECT_THAT(log, HasSubstr("POST /Qry_Data 200 ok 1 "));
  EXPECT_THAT(log, HasSubstr("POST /proc_data 200 ok "));
  EXPECT_THAT(log, HasSubstr("POST /proc_data 200 error "));
  EXPECT_THAT(log, Not(HasSubstr("NO_SUCH_TABLE")));
}

TEST_P(TierStatementTest, ManyClientsAtOnceEachSeeTheirOwnRows) {
  tier_ = StartTier({"--threads", "3"});
  constexpr int kClients = 5;
  constexpr int kRounds = 15;
  std::vector<std::vector<std::string>> faults(kClients);
  std::vector<std::thread> clerks;
  for (int k = 0; k < kClients; ++k) {
    clerks.emplace_back([&, k] {
      RemoteClient client(tier_->Address());
      const std::string stud = "T" + std::to_string(k);
      for (int round = 1; round <= kRounds; ++round) {
        client.data.ExecuteStatement("INSERT INTO TQM06 (BRANCH,STUD_NO,PREPAY_AMT) VALUES ('01','" + stud + "'," +
                                     std::to_string(round) + ")");
        const std::string count = client.data.QueryScalar("SELECT COUNT(*) FROM TQM06 WHERE STUD_NO='" + stud + "'");
        const std::string sum =
            client.data.QueryScalar("SELECT SUM(PREPAY_AMT) FROM TQM06 WHERE STUD_NO='" + stud + "'");
        if (count != std::to_string(round)) faults[k].push_back("count " + count + " in round " + std::to_string(round));
        if (sum != std::to_string(round * (round + 1) / 2)) faults[k].push_back("sum " + sum);
      }
      for (const ShownBox& box : client.host.boxes) faults[k].push_back(box.text);
    });
  }
  for (std::thread& clerk : clerks) clerk.join();
  for (int k = 0; k < kClients; ++k) EXPECT_TRUE(faults[k].empty()) << "client " << k << ": " << faults[k].front();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM06"), std::to_string(kClients * kRounds));
}

TQ_ON_BOTH_DATABASES(TierStatementTest);

class TierStopTest : public RawStatementTierTest {};

TEST_P(TierStopTest, SigtermLetsTheStatementInFlightFinishThenExitsZero) {
  Admin().Begin();
  Admin().Execute("UPDATE FNC01 SET FNC_ID = 'LOCKED'");
  std::atomic<bool> carriedOut = false;
  std::atomic<bool> answered = false;
  std::thread clerk([&] {
    RemoteClient client(tier_->Address());
    carriedOut = client.data.ExecuteStatement("UPDATE FNC01 SET FNC_ID = 'AFTER'");
    answered = true;
  });
  // SIGTERM once the tier's statement waits for the row; only a hang takes a minute.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool inFlight = false;
  while (!inFlight && !answered && std::chrono::steady_clock::now() < giveUp) {
    inFlight = Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = "
                      "'UPDATE FNC01 SET FNC_ID = ''AFTER'''") == "1";
    if (!inFlight) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(tier_->Pid(), SIGTERM);
  Admin().Commit();
  clerk.join();
  ASSERT_TRUE(inFlight) << "the statement never reached the database";
  EXPECT_TRUE(carriedOut);
  EXPECT_EQ(tier_->Stop(), 0);
  EXPECT_EQ(Scalar("SELECT FNC_ID FROM FNC01"), "AFTER");
  EXPECT_THAT(tier_->Log(), HasSubstr("tq-remote-tier: stopped"));
}

// On MariaDB the statement in flight can be seen waiting for its lock.
INSTANTIATE_TEST_SUITE_P(Databases, TierStopTest, ::testing::Values(DatabaseKind::MariaDB), KindParamName);

}  // namespace
}  // namespace tq::test
