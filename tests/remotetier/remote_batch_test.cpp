// tq47150-batch in the remote mode, as a branch without a database of its
// own runs it: start-up's connection test through the tier, the demo
// month and other months to the same rows as the direct run leaves, a dry
// run with the direct dry run's figures that writes nothing, https with
// the school's own certificate (and the box that says where it goes, or
// that the address's scheme is not the tier's), a client whose signing
// file is not the tier's and a tier of an earlier version, which end at
// start-up, name what differs and change nothing; statements sent to leave
// state on the tier's pooled connections, after which the month run
// through that tier keeps every row; and a tier that runs no client's SQL.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <httplib.h>

#include "common/money.h"
#include "data/remote_wire.h"
#include "data/run_lock.h"
#include "data/statement_signing.h"
#include "feerun/run_kept_rows.h"
#include "feerun/run_prepayments.h"
#include "feerun/run_record.h"
#include "remote_tier_fixture.h"
#include "remotetier/run_requests.h"
#include "tools/fee_rows.h"
#include "tools/tool_run.h"
#include "support/test_account.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::vector<std::string> kMonthRun = {"--no-pause", "--month", "9405", "--all", "DEMO", "X", "01", "Y"};

class RemoteBatchTest : public RemoteTierTest {
 protected:
  void FillDatabase() override { MakeDemoDatabase(folder_, *db_); }

  ToolRun Batch(const std::string& appFolder, std::vector<std::string> args = kMonthRun) {
    args.insert(args.begin(), {"--app-folder", appFolder});
    return RunTool(TQ_BATCH_EXE, folder_, args);
  }
};

// The runs a branch makes: the demo month, then other months and options.
struct MonthRunCase {
  std::string name;
  std::vector<std::string> args;
};

const std::vector<MonthRunCase>& MonthRuns() {
  static const std::vector<MonthRunCase> runs = {
      {"the demo month", kMonthRun},
      {"the month before", {"--no-pause", "--month", "94/04", "--all", "DEMO", "X", "01", "Y"}},
      {"added and dropped fee kinds, new prices",
       {"--no-pause", "--month", "9405", "--add", "X6", "--drop", "C3", "--price-mark", "*", "--class", "A9401",
        "--class", "E9401", "DEMO", "X", "01", "Y"}},
      {"one student, paced", {"--month", "9406", "--student", "01000002", "--class", "A9401", "DEMO", "X", "01", "Y"}},
      {"the demo month again", kMonthRun},
  };
  return runs;
}

// A batch's output without its first line, which names the database.
std::string WithoutTheDatabase(const std::string& out) { return out.substr(out.find('\n') + 1); }

TEST_P(RemoteBatchTest, StartUpTestsTheConnectionThroughTheTierAndEndsWhenTheSigningFileDiffers) {
  struct Case {
    std::string name;
    std::string weights;
    std::string key;
    bool tierDown = false;
  };
  const std::vector<Case> cases = {
      {"other weights", "other weights", kTierKey},
      {"another key", kTierWeights, "key-8"},
      {"no key", kTierWeights, ""},
      {"a tier that is down", kTierWeights, kTierKey, true},
  };
  const std::vector<std::string> before = FeeRows(Admin());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string address = tier_->Address();
    if (c.tierDown) {
      tier_->Kill();
    }
    const std::string name = "refused" + std::to_string(i);
    const ToolRun run = Batch(WriteClientFolder(folder_, name, address, c.weights, c.key));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("[檢查] 連線失敗！"));
    // The box names the signing file it read, and a refused one as the one to compare with the tier's.
    const std::string signingFile = (folder_.Path() / name / "Report" / "Enc.rpt").string();
    EXPECT_THAT(run.err, HasSubstr("簽章檔：" + signingFile));
    if (!c.tierDown) {
      EXPECT_THAT(run.err, HasSubstr("簽章檔 " + signingFile + " 與遠端服務的簽章檔不同"));
    }
  }
  EXPECT_EQ(FeeRows(Admin()), before);
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /read 403 refused -20003"));
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /read 403 refused -20003"));
}

TEST_P(RemoteBatchTest, EachMonthRunLeavesTheRowsOfTheDirectRun) {
  TempFolder directFolder;
  TestDatabase direct(GetParam(), directFolder);
  MakeDemoDatabase(directFolder, direct);
  directFolder.Write("app/connect.TXT", direct.ConnectionString() + "\r\n");
  const std::string remoteApp = WriteClientFolder(folder_, "app", tier_->Address());
  for (const MonthRunCase& c : MonthRuns()) {
    SCOPED_TRACE(c.name);
    const ToolRun directRun = Batch((directFolder.Path() / "app").string(), c.args);
    ASSERT_EQ(directRun.exitCode, 0) << directRun.out << directRun.err;
    const ToolRun remoteRun = Batch(remoteApp, c.args);
    ASSERT_EQ(remoteRun.exitCode, 0) << remoteRun.out << remoteRun.err;
    EXPECT_EQ(WithoutTheDatabase(remoteRun.out), WithoutTheDatabase(directRun.out));
    EXPECT_EQ(FeeRows(Admin()), FeeRows(direct.Admin()));
  }
  EXPECT_GT(FeeRows(Admin()).size(), 100u);
  // Each class ran at the tier, each the rule of one run at a time, and
  // no statement or lease went there one at a time.
  const std::string log = tier_->Log();
  EXPECT_THAT(log, HasSubstr("POST /run_class 200 A9401 done E9401 done"));
  EXPECT_THAT(log, HasSubstr("POST /read 200 read "));
  EXPECT_THAT(log, Not(HasSubstr("/proc_data")));
  EXPECT_THAT(log, Not(HasSubstr("/Qry_Data")));
  EXPECT_THAT(log, Not(HasSubstr("/lease/")));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_LOCK WHERE LEASE_ID <> ''"), "0");
}

TEST_P(RemoteBatchTest, ADryRunShowsTheDirectDryRunsFiguresAndWritesNothing) {
  TempFolder directFolder;
  TestDatabase direct(GetParam(), directFolder);
  MakeDemoDatabase(directFolder, direct);
  directFolder.Write("app/connect.TXT", direct.ConnectionString() + "\r\n");
  const std::vector<std::string> dryRun = {"--no-pause", "--dry-run", "--month", "9405", "--all", "DEMO", "X", "01", "Y"};
  const ToolRun directRun = Batch((directFolder.Path() / "app").string(), dryRun);
  ASSERT_EQ(directRun.exitCode, 0) << directRun.out << directRun.err;

  const std::vector<std::string> before = DumpTables(Admin());
  const ToolRun remoteRun = Batch(WriteClientFolder(folder_, "app", tier_->Address()), dryRun);
  ASSERT_EQ(remoteRun.exitCode, 0) << remoteRun.out << remoteRun.err;
  EXPECT_THAT(remoteRun.out, StartsWith("tq47150-batch: 試算，不寫入資料庫：遠端服務 http://127.0.0.1:"));
  EXPECT_THAT(remoteRun.out, HasSubstr("試算完成，資料庫未寫入"));
  EXPECT_EQ(WithoutTheDatabase(remoteRun.out), WithoutTheDatabase(directRun.out));
  // The run-lock table is the program's own and made on first use; the
  // school's tables are as they were.
  std::vector<std::string> after = DumpTables(Admin());
  std::erase_if(after, [](const std::string& row) { return row.rfind("TQ_RUN_LOCK", 0) == 0; });
  EXPECT_EQ(after, before);
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /run_classes 200 dry run 16 of 16 done"));
}

// At the tier, as the remote mode runs every class: the month run and its
// undo leave every table of the school as it was, and the record lists
// both.
TEST_P(RemoteBatchTest, TheUndoThroughTheTierLeavesTheSchoolsTablesAsBeforeTheRun) {
  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
  // A tier that has run no class yet has no record to show, and says so.
  const ToolRun none = RunTool(TQ_BATCH_EXE, folder_, {"--app-folder", app, "--history", "DEMO", "X", "01", "Y"});
  ASSERT_EQ(none.exitCode, 0) << none.out << none.err;
  EXPECT_THAT(none.out, HasSubstr("沒有符合的轉檔紀錄"));
  const std::vector<std::string> before = DumpSchoolTables(Admin());
  ASSERT_EQ(Batch(app).exitCode, 0);
  ASSERT_NE(DumpSchoolTables(Admin()), before);
  const ToolRun undo = RunTool(TQ_BATCH_EXE, folder_,
                               {"--app-folder", app, "--no-pause", "--undo", "--month", "9405", "--all", "DEMO", "X",
                                "01", "Y"});
  ASSERT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_EQ(DumpSchoolTables(Admin()), before);
  const ToolRun history =
      RunTool(TQ_BATCH_EXE, folder_, {"--app-folder", app, "--history", "--class", "A9401", "DEMO", "X", "01", "Y"});
  ASSERT_EQ(history.exitCode, 0) << history.out << history.err;
  EXPECT_THAT(history.out, HasSubstr("撤銷"));
  EXPECT_THAT(history.out, HasSubstr("轉檔"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE CLASS_NO='A9401' AND OUTCOME='DONE'"), "2");
}

// The undo at the tier gives back what the runs deleted or repriced though
// no run wrote it: a Z3 line of April saved by hand, a line of May saved by
// hand that two runs with the new-price mark repriced, and an older
// program's summary row of May.
TEST_P(RemoteBatchTest, TheUndoThroughTheTierGivesBackTheRowsTheRunsDeletedOrRepriced) {
  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
  const std::string kind = Scalar("SELECT MIN(FEE_KIND) FROM TQC05 WHERE BRANCH='01' AND SUBSTR(REMK,1,1)='*'");
  const std::string stud = Scalar("SELECT MIN(STUD_NO) FROM TQT02 WHERE BRANCH='01' AND CLASS_NO='A9401' "
                                  "AND STATUS_CODE='0'");
  ASSERT_FALSE(kind.empty());
  ASSERT_FALSE(stud.empty());
  const std::string line = "INSERT INTO TQT08 (BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,"
                           "DISC_AMT,ADJ_AMT,REMK,REMK2,ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,"
                           "MODIFY_TIME) VALUES ('01','A9401',";
  Admin().Execute(line + "'200504','" + stud + "','1000','Z3','2',-300,0,-300,'手動','','CLERK','20050430','0900'," +
                  "'CLERK','20050430','0900')");
  Admin().Execute(line + "'200505','" + stud + "','0009','" + kind + "','2',1,0,1,'','','CLERK','20050430','0900'," +
                  "'CLERK','20050430','0900')");
  Admin().Execute("INSERT INTO TQM05 (BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,"
                  "MONTH_PAY_AMT,ENTRY_ID,MODIFY_ID) VALUES ('01','A9401','200505','2','" + stud +
                  "',100,0,100,0,'ZZZZZZ','ZZZZZZ')");
  const std::vector<std::string> before = DumpSchoolTables(Admin());
  const std::vector<std::string> run = {"--app-folder", app, "--no-pause", "--price-mark", "*", "--month", "9405",
                                        "--class", "A9401", "DEMO", "X", "01", "Y"};
  for (int i = 0; i < 2; ++i) {
    const ToolRun done = RunTool(TQ_BATCH_EXE, folder_, run);
    ASSERT_EQ(done.exitCode, 0) << done.out << done.err;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE ENTRY_ID='CLERK' AND FEE_KIND='Z3'"), "0");
  const ToolRun undo = RunTool(TQ_BATCH_EXE, folder_,
                               {"--app-folder", app, "--no-pause", "--undo", "--month", "9405", "--class", "A9401",
                                "DEMO", "X", "01", "Y"});
  ASSERT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_EQ(DumpSchoolTables(Admin()), before);
}

TEST_P(RemoteBatchTest, HttpsWithTheSchoolsOwnCertificate) {
  const std::string cert = (folder_.Path() / "tier.pem").string();
  const std::string key = (folder_.Path() / "tier.key").string();
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                           "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::unique_ptr<TierProcess> plain = std::move(tier_);
  tier_ = StartTier({"--tls-cert", cert, "--tls-key", key});
  ASSERT_THAT(tier_->Address(), StartsWith("https://127.0.0.1:"));
  const std::string secureHost = tier_->Address().substr(std::string("https://").size());
  const std::string plainHost = plain->Address().substr(std::string("http://").size());

  // Without the certificate the client does not trust the tier, and says
  // where the certificate goes; a scheme that is not the tier's is named.
  const std::string untrustedFolder = WriteClientFolder(folder_, "untrusted", tier_->Address());
  const std::string notPemFolder = WriteClientFolder(folder_, "not-pem", tier_->Address());
  folder_.Write("not-pem/bin/tier-ca.pem", "not a certificate\n");
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {untrustedFolder, "（遠端服務的證書不受信任：self-signed certificate）；請將簽發這個證書的 CA 證書（PEM；自簽的證書就是它本身）存為 " +
                            untrustedFolder + "tier-ca.pem（與 connect.TXT 同一資料夾）"},
      {notPemFolder, "（" + notPemFolder + "tier-ca.pem 不是 PEM 格式的 CA 證書）；請在這個檔案放簽發遠端服務證書的 CA 證書"},
      {WriteClientFolder(folder_, "http-to-https", "http://" + secureHost),
       "（遠端服務使用 https，不是 http）；請將 connect.TXT 的位址改為 https://" + secureHost},
      {WriteClientFolder(folder_, "https-to-http", "https://" + plainHost),
       "（遠端服務使用 http，不是 https）；請將 connect.TXT 的位址改為 http://" + plainHost},
  };
  for (const auto& [client, said] : refusals) {
    const ToolRun refused = Batch(client);
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_THAT(refused.err, HasSubstr("[檢查] 連線失敗！"));
    EXPECT_THAT(refused.err, HasSubstr(said));
  }

  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
  folder_.Write("app/bin/tier-ca.pem", ReadFileBytes(cert));
  const ToolRun run = Batch(app);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("處理完成 "));
}

// A tier of an earlier version: the statement-at-a-time operations only;
// every other path is "no such operation", as such a tier answers it.
class EarlierTier {
 public:
  EarlierTier() {
    server_.Post("/Qry_Data", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(wire::QueryReplyBody({{std::string("1")}}), "application/json");
    });
    server_.Get("/health", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"status":"ok"})", "application/json");
    });
    server_.set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
      paths_ += request.path + " ";
      response.set_content(wire::FailureBody({wire::kMalformedRequest, "遠端服務沒有這項功能"}), "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~EarlierTier() {
    server_.stop();
    thread_.join();
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The paths it did not know.
  const std::string& Paths() const { return paths_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::string paths_;
};

// Statement at a time, one class's offset insert and marking update would
// commit apart: a new client runs nothing through such a tier.
TEST_P(RemoteBatchTest, ATierOfAnEarlierVersionIsToldAtStartUpAndNothingRuns) {
  EarlierTier earlier;
  const std::vector<std::string> before = DumpTables(Admin());
  const ToolRun run = Batch(WriteClientFolder(folder_, "app", earlier.Address()));
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("[檢查] 連線失敗！"));
  EXPECT_THAT(run.err, HasSubstr("遠端服務版本過舊，請先更新"));
  EXPECT_EQ(earlier.Paths(), "/read ");
  EXPECT_EQ(DumpTables(Admin()), before);
}

TQ_ON_BOTH_DATABASES(RemoteBatchTest);

// A tier started as the package starts it, without options, and one named
// --no-raw-statements alike: this version's screen and batch work through
// it, and a signed DELETE, a query or a lease sent to it is refused with
// nothing touched.
class NoRawStatementsTest : public RemoteBatchTest {};

TEST_P(NoRawStatementsTest, TheMonthRunAndTheDryRunWorkAndARawStatementOrALeaseIsRefused) {
  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
  const ToolRun dryRun = Batch(app, {"--no-pause", "--dry-run", "--month", "9405", "--all", "DEMO", "X", "01", "Y"});
  EXPECT_EQ(dryRun.exitCode, 0) << dryRun.out << dryRun.err;
  const ToolRun run = Batch(app);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("處理完成"));

  const std::vector<std::string> before = DumpTables(Admin());
  const std::string erase = "DELETE FROM TQT08";
  const std::string claim = wire::RunLeaseClaimText({"01", "0001", "9405"}, "clerk");
  const auto signedText = [](const std::string& text) {
    return StatementSignature(text, WeightsOfLine(kTierWeights)) + text;
  };
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--no-raw-statements"}}) {
    SCOPED_TRACE(options.empty() ? "without options" : options[0]);
    if (!options.empty()) tier_->Restart(Launch(options));
    httplib::Client http(tier_->Address());
    for (const auto& [path, text] : {std::pair{"/proc_data", erase}, {"/Qry_Data", std::string("SELECT * FROM PMT01")},
                                     {"/lease/acquire", claim}, {"/lease/release", std::string(32, 'a')}}) {
      SCOPED_TRACE(path);
      const httplib::Result result =
          http.Post(path, wire::RequestBody({signedText(text), kTierKey, std::nullopt}), "application/json");
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, 403);
      const wire::ExecutionReply reply = wire::ReadExecutionReply(result->body);
      ASSERT_TRUE(reply.failure);
      EXPECT_EQ(reply.failure->number, wire::kRawStatementsRefused);
    }
    EXPECT_THAT(tier_->Log(), HasSubstr("POST /proc_data 403 refused -20014"));
    EXPECT_THAT(tier_->Log(), Not(HasSubstr("--raw-statements 啟動：")));
  }
  EXPECT_EQ(DumpTables(Admin()), before);
  // Served again only when asked for, with a warning.
  tier_->Restart(Launch({"--raw-statements"}));
  EXPECT_THAT(tier_->Log(), HasSubstr("警告：以 --raw-statements 啟動"));
}

TQ_ON_BOTH_DATABASES(NoRawStatementsTest);

// What a signed request sends, in the wire format, and what comes back.
struct PoisonCase {
  std::string name;
  std::string statement;
  // The tier's refusal, or 0: the statement is carried out, to no harm.
  long refusal;
  bool mariaDbOnly = false;
};

class PooledSessionTest : public RemoteBatchTest {
 protected:
  // The statement through /proc_data, or through /Qry_Data when it is a
  // query: the tier's number when it failed, 0 when it was carried out.
  long Send(httplib::Client& http, const std::string& statement) {
    const std::string signedText = StatementSignature(statement, WeightsOfLine(kTierWeights)) + statement;
    const bool query = statement.find("SELECT") == 0;
    const httplib::Result result = http.Post(query ? "/Qry_Data" : "/proc_data",
                                             wire::RequestBody({signedText, kTierKey, std::nullopt}),
                                             "application/json");
    if (!result) {
      ADD_FAILURE() << httplib::to_string(result.error());
      return 0;
    }
    const std::optional<wire::Failure> failure = query ? wire::ReadQueryReply(result->body).failure
                                                       : wire::ReadExecutionReply(result->body).failure;
    return failure ? failure->number : 0;
  }
};

// One pooled connection, so that every request after a poisoning one gets
// the very connection it was sent on.
TEST_P(PooledSessionTest, StatementsThatWouldPoisonAPooledConnectionAreRefusedOrHarmless) {
  const bool mariaDb = GetParam() == DatabaseKind::MariaDB;
  tier_ = StartTier({"--raw-statements", "--threads", "1", "--statement-timeout", "2"});
  // A class's named lock as a raw statement would take it.
  const std::string classLock =
      "SELECT GET_LOCK(CONCAT('tq47150:', MD5(CONCAT_WS('/', DATABASE(), '01', 'A9401', '200505'))), 3)";
  const std::string poisonLock = "tq-poison-" + std::to_string(getpid());
  if (mariaDb) {
    // A function that the check cannot see into: the session's reset must
    // take away what it leaves.
    Admin().Execute("CREATE FUNCTION TQ_POISON() RETURNS INT NOT DETERMINISTIC BEGIN "
                    "SET SESSION max_statement_time = 0; RETURN GET_LOCK('" + poisonLock + "', 0); END");
  }
  // The harmless ones and those the database fails (which closes the
  // connection) first: a poison let through would then still be on the
  // connection when the month run comes.
  const std::vector<PoisonCase> cases = {
      {"an executable comment inside a literal", "SELECT '/*!SET autocommit=0*/', 'GET_LOCK(1)', '@x'", 0},
      {"a plain comment", "SELECT 1 /* SET autocommit=0; GET_LOCK */", 0},
      {"a long sleep, ended at the time-out", "SELECT SLEEP(40)", kRemoteTimeoutNumber, true},
      {"autocommit off in an executable comment", "/*!SET autocommit=0*/SELECT 1", wire::kStatefulStatement},
      {"the time-out lifted", "SET max_statement_time=0", wire::kNotADataStatement},
      {"the time-out lifted for one statement", "SET STATEMENT max_statement_time=0 FOR SELECT SLEEP(40)",
       wire::kNotADataStatement},
      {"an optimizer hint", "SELECT /*+ MAX_EXECUTION_TIME(0) */ 1", wire::kStatefulStatement},
      {"a function that takes a lock and lifts the time-out", "SELECT TQ_POISON()", 0, true},
      {"a class's named lock", classLock, wire::kStatefulStatement},
      {"a named lock by its quoted name", "SELECT `get_lock`('x', 0)", wire::kStatefulStatement},
      {"a call behind dashes that MariaDB reads as code", "SELECT 1 --(1), GET_LOCK('x', 0)",
       wire::kStatefulStatement},
      {"MariaDB's own executable comment", "SELECT 1 /*M!100000 , GET_LOCK('x', 0) */", wire::kStatefulStatement},
      {"the named locks released", "SELECT RELEASE_ALL_LOCKS()", wire::kStatefulStatement},
      {"a user variable set by INTO", "SELECT COUNT(*) INTO @n FROM TQT08", wire::kStatefulStatement},
      {"a user variable set by :=", "SELECT @n := COUNT(*) FROM TQT08", wire::kStatefulStatement},
      {"a session setting read", "SELECT @@max_statement_time", wire::kStatefulStatement},
      {"a transaction left open", "START TRANSACTION", wire::kNotADataStatement},
      {"a second statement behind a # comment", "SELECT 1 # x\n; SET autocommit=0", wire::kSeveralStatements},
      {"a second statement behind a data statement", "UPDATE TQM06 SET PROC_YN = 'N' WHERE 1 = 0; SET autocommit=0",
       wire::kSeveralStatements},
      {"autocommit off around the statement", "/*!SET autocommit=0, @tq=(*/SELECT 1/*!)*/",
       wire::kStatefulStatement},
  };

  {
    httplib::Client http(tier_->Address());
    for (const PoisonCase& c : cases) {
      if (c.mariaDbOnly && !mariaDb) continue;
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Send(http, c.statement), c.refusal);
    }
    if (mariaDb) {
      // The pooled session is as new: its lock freed, its settings set again.
      EXPECT_EQ(Scalar("SELECT IS_FREE_LOCK('" + poisonLock + "')"), "1");
      RemoteClient client(tier_->Address());
      const auto session = [&](const std::string& name) {
        return client.data.QueryScalar(
            "SELECT VARIABLE_VALUE FROM information_schema.SESSION_VARIABLES WHERE VARIABLE_NAME='" + name + "'");
      };
      EXPECT_EQ(session("MAX_STATEMENT_TIME"), "2.000000");
      EXPECT_EQ(session("AUTOCOMMIT"), "ON");
    }
  }
  EXPECT_THAT(tier_->Log(), HasSubstr("refused -20009"));

  TempFolder directFolder;
  TestDatabase direct(GetParam(), directFolder);
  MakeDemoDatabase(directFolder, direct);
  directFolder.Write("app/connect.TXT", direct.ConnectionString() + "\r\n");
  ASSERT_EQ(Batch((directFolder.Path() / "app").string()).exitCode, 0);
  const ToolRun remoteRun = Batch(WriteClientFolder(folder_, "app", tier_->Address()));
  ASSERT_EQ(remoteRun.exitCode, 0) << remoteRun.out << remoteRun.err;
  // Whatever a connection of the tier held uncommitted is gone with it.
  EXPECT_EQ(tier_->Stop(), 0);
  EXPECT_EQ(FeeRows(Admin()), FeeRows(direct.Admin()));
}

TQ_ON_BOTH_DATABASES(PooledSessionTest);

class RemoteTierAccountTest : public RemoteBatchTest {};

using Grants = std::vector<std::pair<std::string, std::string>>;

// The reads of the class run and of start-up, as the administrator's guide grants them.
const Grants& ReadGrants() {
  static const Grants grants = {
      {"SELECT", "TQT01"}, {"SELECT", "TQT02"}, {"SELECT", "TQC05"}, {"SELECT", "TQM02"}, {"SELECT", "TQC02"},
      {"SELECT", "PMC01"}, {"SELECT", "PMT03"}, {"SELECT", "PMT01"}, {"SELECT", "FNC01"},
  };
  return grants;
}

// The tier's account with the rights the administrator's guide gives it
// and no others: a tier started as the package starts it, which runs only
// the program's own statements and needs the narrower grants, column by
// column, and one started with --raw-statements for older clients.
TEST_P(RemoteTierAccountTest, TheGuidesGrantsAreEnoughForTheMonthRunAndTheDryRun) {
  struct Case {
    std::string name;
    Grants grants;
    std::vector<std::string> tierOptions;
  };
  const std::vector<Case> cases = {
      {"a tier that runs statements too",
       {{"SELECT, INSERT, UPDATE, DELETE", "TQT08"},
        {"SELECT, INSERT, DELETE", "TQM05"},
        {"SELECT, UPDATE", "TQM06"},
        {"SELECT, INSERT, UPDATE", "TQ_RUN_LOCK"},
        {"SELECT, INSERT", "TQ_RUN_RECORD"},
        {"SELECT, INSERT, DELETE", "TQ_RUN_PREPAYMENT"},
        {"SELECT, INSERT, DELETE", "TQ_RUN_KEPT_ROW"},
        {"SELECT, INSERT, DELETE", "TQ_RUN_REQUEST"}},
       {"--raw-statements"}},
      {"a tier that runs no client's SQL",
       {{"SELECT, INSERT, DELETE, UPDATE (FEE_AMT, ADJ_AMT)", "TQT08"},
        {"SELECT, INSERT, DELETE", "TQM05"},
        {"SELECT, UPDATE (PROC_YN, CLASS_NO)", "TQM06"},
        {"SELECT, INSERT, UPDATE", "TQ_RUN_LOCK"},
        {"SELECT, INSERT", "TQ_RUN_RECORD"},
        {"SELECT, INSERT, DELETE", "TQ_RUN_PREPAYMENT"},
        {"SELECT, INSERT, DELETE", "TQ_RUN_KEPT_ROW"},
        {"SELECT, INSERT, DELETE", "TQ_RUN_REQUEST"}},
       {}},
  };
  // The administrator makes the program's own tables with the guide's
  // DDL: the tier's account may not create tables.
  for (const ProgramTable* table : {&kRunLockTable, &kRunRecordTable, &kRunPrepaymentTable, &kRunKeptRowTable}) {
    Admin().Execute(table->creation(SqlDialect::MariaDB));
  }
  Admin().Execute(tier::RunRequestTableCreation(SqlDialect::MariaDB));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    TestAccount tierAccount(Admin(), db_->ConnectionString(), "tier_" + std::to_string(i));
    Grants grants = c.grants;
    grants.insert(grants.end(), ReadGrants().begin(), ReadGrants().end());
    tierAccount.Grant(grants);
    TierLaunch launch = Launch(c.tierOptions);
    launch.connect = tierAccount.ConnectionString();
    tier_ = std::make_unique<TierProcess>(launch, folder_.Path() / ("tier-account-" + std::to_string(i) + ".log"));
    const std::string app = WriteClientFolder(folder_, "app" + std::to_string(i), tier_->Address());
    const ToolRun dryRun = Batch(app, {"--no-pause", "--dry-run", "--month", "9405", "--all", "DEMO", "X", "01", "Y"});
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.out << dryRun.err;
    const ToolRun run = Batch(app);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("處理完成"));
    EXPECT_THAT(tier_->Log(), testing::Not(HasSubstr(" error ")));
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, RemoteTierAccountTest, ::testing::Values(DatabaseKind::MariaDB), KindParamName);

}  // namespace
}  // namespace tq::test
