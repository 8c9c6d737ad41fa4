// tq47150-batch in the remote mode, as a branch without a database of its
// own runs it: start-up's connection test through the tier, the demo
// database's month run to the same rows as the direct run leaves, https
// with the school's own certificate (and the box that says where it goes,
// or that the address's scheme is not the tier's), and a client whose
// signing file is not the tier's, which ends at start-up, names the file
// and changes nothing; statements sent to leave state on the tier's pooled
// connections, after which the month run through that tier keeps every row.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/money.h"
#include "data/remote_wire.h"
#include "data/statement_signing.h"
#include "remote_tier_fixture.h"
#include "data/run_lock.h"
#include "feerun/run_prepayments.h"
#include "feerun/run_record.h"
#include "tools/tool_run.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::vector<std::string> kMonthRun = {"--no-pause", "--month", "9405", "--all", "DEMO", "X", "01", "Y"};

// Every row the run writes, without the dates and times it stamps.
std::vector<std::string> RunRows(Connection& db) {
  const std::vector<std::pair<std::string, std::vector<size_t>>> queries = {
      {"SELECT BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK,REMK2,"
       "ENTRY_ID,MODIFY_ID FROM TQT08",
       {7, 8, 9}},
      {"SELECT BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,ACCT_EMP,"
       "ENTRY_ID,MODIFY_ID FROM TQM05",
       {5, 6, 7, 8}},
      {"SELECT BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN FROM TQM06", {3}},
  };
  std::vector<std::string> rows;
  for (const auto& [query, amounts] : queries) {
    const ResultSet result = db.Query(query);
    for (const DbRow& row : result.Rows()) {
      std::string text = query.substr(query.rfind(' ') + 1);
      for (size_t c = 0; c < row.size(); ++c) {
        const bool amount = std::find(amounts.begin(), amounts.end(), c) != amounts.end();
        text += "|" + (!row[c] ? std::string("NULL") : amount ? ReadAmount(*row[c]).ToText() : *row[c]);
      }
      rows.push_back(text);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The demo database of tq-demo-db in a test database.
void MakeDemoDatabase(const TempFolder& folder, TestDatabase& database) {
  std::vector<std::string> args = {"--connect", database.ConnectionString()};
  if (database.Kind() == DatabaseKind::SQLite) {
    const std::string file = database.ConnectionString().substr(std::string("Driver=SQLite3;Database=").size());
    args = {file};
  }
  const ToolRun made = RunTool(TQ_DEMO_DB_EXE, folder, args);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

class RemoteBatchTest : public RemoteTierTest {
 protected:
  void FillDatabase() override { MakeDemoDatabase(folder_, *db_); }

  ToolRun Batch(const std::string& appFolder) {
    std::vector<std::string> args = kMonthRun;
    args.insert(args.begin(), {"--app-folder", appFolder});
    return RunTool(TQ_BATCH_EXE, folder_, args);
  }
};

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
  const std::vector<std::string> before = RunRows(Admin());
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
  EXPECT_EQ(RunRows(Admin()), before);
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /Qry_Data 403 refused -20002"));
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /Qry_Data 403 refused -20003"));
}

TEST_P(RemoteBatchTest, TheMonthRunLeavesTheRowsOfTheDirectRun) {
  TempFolder directFolder;
  TestDatabase direct(GetParam(), directFolder);
  MakeDemoDatabase(directFolder, direct);
  directFolder.Write("app/connect.TXT", direct.ConnectionString() + "\r\n");
  const ToolRun directRun = Batch((directFolder.Path() / "app").string());
  ASSERT_EQ(directRun.exitCode, 0) << directRun.out << directRun.err;

  const ToolRun remoteRun = Batch(WriteClientFolder(folder_, "app", tier_->Address()));
  ASSERT_EQ(remoteRun.exitCode, 0) << remoteRun.out << remoteRun.err;
  EXPECT_THAT(remoteRun.out, HasSubstr("處理完成"));
  const std::vector<std::string> rows = RunRows(Admin());
  EXPECT_GT(rows.size(), 100u);
  EXPECT_EQ(rows, RunRows(direct.Admin()));
  // Every class ran under a lease that was freed at its end.
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /lease/acquire 200 granted"));
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /lease/release 200 released"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_LOCK WHERE LEASE_ID <> ''"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_LOCK"), Scalar("SELECT COUNT(*) FROM TQM02 WHERE BRANCH='01' AND STATUS_CODE='1'"));
}

// Through the tier, statement by statement under the lease, as the remote
// mode runs every class: the month run and its undo leave every table of
// the school as it was, and the record lists both.
TEST_P(RemoteBatchTest, TheUndoThroughTheTierLeavesTheSchoolsTablesAsBeforeTheRun) {
  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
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

TQ_ON_BOTH_DATABASES(RemoteBatchTest);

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
  tier_ = StartTier({"--threads", "1", "--statement-timeout", "2"});
  const std::string classLock = NamedLockTake({.branch = "01", .classNo = "A9401", .feeYm = "200505"});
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
  EXPECT_EQ(RunRows(Admin()), RunRows(direct.Admin()));
}

TQ_ON_BOTH_DATABASES(PooledSessionTest);

class RemoteTierAccountTest : public RemoteBatchTest {};

// The tier's account with the rights the README gives it and no others.
TEST_P(RemoteTierAccountTest, TheReadmesGrantsAreEnoughForTheMonthRun) {
  const std::string connect = db_->ConnectionString();
  const std::string database = connect.substr(connect.find(";Database=") + std::string(";Database=").size());
  const std::string account = "'tier_" + std::to_string(getpid()) + "'@'localhost'";
  const std::string password = "tier-" + std::to_string(getpid());
  Admin().Execute("CREATE USER " + account + " IDENTIFIED BY '" + password + "'");
  struct DropAtEnd {
    Connection& admin;
    std::string account;
    ~DropAtEnd() {
      try {
        admin.Execute("DROP USER " + account);
      } catch (...) {
        // The suite's server is removed with everything in it.
      }
    }
  } drop{Admin(), account};
  const std::vector<std::pair<std::string, std::string>> grants = {
      {"SELECT, INSERT, UPDATE, DELETE", "TQT08"}, {"SELECT, INSERT, DELETE", "TQM05"},
      {"SELECT, UPDATE", "TQM06"},                 {"SELECT, INSERT, UPDATE", "TQ_RUN_LOCK"},
      {"SELECT, INSERT", "TQ_RUN_RECORD"},         {"SELECT, INSERT, DELETE", "TQ_RUN_PREPAYMENT"},
      {"SELECT", "TQT01"}, {"SELECT", "TQT02"}, {"SELECT", "TQC05"}, {"SELECT", "TQM02"},
      {"SELECT", "TQC02"}, {"SELECT", "PMC01"}, {"SELECT", "PMT03"}, {"SELECT", "PMT01"},
      {"SELECT", "FNC01"},
  };
  // The administrator makes the program's tables with the README's DDL:
  // the tier's account may not create tables.
  for (const ProgramTable* table : {&kRunLockTable, &kRunRecordTable, &kRunPrepaymentTable}) {
    Admin().Execute(table->creation(SqlDialect::MariaDB));
  }
  for (const auto& [rights, table] : grants) {
    Admin().Execute("GRANT " + rights + " ON " + database + "." + table + " TO " + account);
  }
  const std::string socket = connect.substr(0, connect.find(";Uid="));
  TierLaunch launch = Launch();
  launch.connect = socket + ";Uid=tier_" + std::to_string(getpid()) + ";Pwd=" + password + ";Database=" + database;
  tier_ = std::make_unique<TierProcess>(launch, folder_.Path() / "tier-account.log");
  const ToolRun run = Batch(WriteClientFolder(folder_, "app", tier_->Address()));
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("處理完成"));
  EXPECT_THAT(tier_->Log(), testing::Not(HasSubstr(" error ")));
}

INSTANTIATE_TEST_SUITE_P(Databases, RemoteTierAccountTest, ::testing::Values(DatabaseKind::MariaDB), KindParamName);

}  // namespace
}  // namespace tq::test
