// What a class run through the tier leaves when a process dies or runs
// overlap, made for real: the client or the tier killed by its process id
// in the middle of a class leaves the class as it was or as one clean run
// leaves it, never between, and the next run proceeds; two clients through
// two tiers on one class leave one clean run's rows; two classes that share
// a prepayment's class prefix, run at once by two clients (both remote, or
// one remote and one direct), offset it once; and the same with a tier in
// front of each node of the two-node test cluster.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <httplib.h>

#include <functional>

#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "data/statement_signing.h"
#include "feerun/class_request.h"
#include "feerun/fee_run_request.h"
#include "feerun/unconfirmed_requests.h"
#include "remote_tier_fixture.h"
#include "reply_dropper.h"
#include "tools/fee_rows.h"
#include "tools/tool_run.h"
#include "support/environment_for.h"
#include "support/test_cluster.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Student 01000002 of the demo data is in A9401 and A9402 and has paid
// 2,500 ahead for the class prefix A94.
constexpr const char* kPrepaidStudent = "01000002";

std::vector<std::string> BatchArgs(const std::string& appFolder, const std::string& classNo, bool paced = false,
                                   std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--app-folder", appFolder, "--month", "9405", "--class", classNo};
  if (!paced) args.push_back("--no-pause");
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"DEMO", "X", "01", "Y"});
  return args;
}

// Waits for an event, not for a time: true once `seen` holds.
template <typename Seen>
bool WaitUntil(Seen seen, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!seen()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The prepayment's offset lines of the month over both classes, and the
// prepayment's mark: one line, in the class the mark names.
std::string PrepaymentOffsets(Connection& db) {
  const ResultSet lines = db.Query(std::string("SELECT CLASS_NO FROM TQT08 WHERE STUD_NO = '") + kPrepaidStudent +
                                   "' AND FEE_KIND = 'Z1' AND FEE_YM = '200505' ORDER BY CLASS_NO");
  const ResultSet mark =
      db.Query(std::string("SELECT PROC_YN, CLASS_NO FROM TQM06 WHERE STUD_NO = '") + kPrepaidStudent + "'");
  std::string said = "lines:";
  for (const DbRow& row : lines.Rows()) said += " " + row[0].value_or("NULL");
  return said + "; marked " + mark.Value(0).value_or("NULL") + " for " + mark.Value(1).value_or("NULL");
}

bool OffsetOnce(const std::string& offsets) {
  for (const std::string classNo : {"A9401", "A9402"}) {
    if (offsets == "lines: " + classNo + "; marked Y for " + classNo) return true;
  }
  return false;
}

// The time a lost tier is asked again for, in the batches a test starts
// and the test's own client, while the guard lives.
class RideOutFor {
 public:
  explicit RideOutFor(const char* seconds) { setenv(kVariable, seconds, 1); }
  ~RideOutFor() { setenv(kVariable, "2", 1); }
  RideOutFor(const RideOutFor&) = delete;
  RideOutFor& operator=(const RideOutFor&) = delete;

 private:
  static constexpr const char* kVariable = "TQ47150_TIER_RIDE_OUT";
};

class ClassFaultsTest : public RemoteTierTest {
 protected:
  void FillDatabase() override { MakeDemoDatabase(folder_, *db_); }
  // For the kills: on SQLite a class big enough to be killed in the middle
  // of; on MariaDB the class is held in the middle by a lock of the test's own.
  std::vector<std::string> DemoSize() const {
    if (GetParam() == DatabaseKind::SQLite) return {"--branches", "1", "--classes", "1", "--students-per-class", "3000"};
    return {};
  }
  std::string DirectFolder() {
    folder_.Write("direct/connect.TXT", db_->ConnectionString() + "\r\n");
    return (folder_.Path() / "direct").string();
  }
  // The rows one clean run of the class leaves, on a database of its own.
  std::vector<std::string> CleanRun(const std::string& classNo, const std::vector<std::string>& more,
                                    const std::vector<std::string>& size = {}) {
    TempFolder cleanFolder;
    TestDatabase clean(GetParam(), cleanFolder);
    MakeDemoDatabase(cleanFolder, clean, size);
    cleanFolder.Write("app/connect.TXT", clean.ConnectionString() + "\r\n");
    const ToolRun run =
        RunTool(TQ_BATCH_EXE, cleanFolder, BatchArgs((cleanFolder.Path() / "app").string(), classNo, false, more));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return FeeRows(clean.Admin());
  }
};

// A class run with the new prices, held in the middle on MariaDB until
// freed: the fee kinds' rows are locked, which the new prices' update
// waits for once the fee lines are written.
void HoldNewPrices(Connection& admin) {
  admin.Begin();
  admin.Query("SELECT FEE_KIND FROM TQC05 WHERE BRANCH = '01' FOR UPDATE");
}
bool AClassWaits(Connection& admin) {
  return WaitUntil([&] {
    return admin.Query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE()"
                       " AND (INFO LIKE 'UPDATE TQT08 A,TQC05 B%'"
                       " OR INFO LIKE 'INSERT INTO TQ_RUN_KEPT_ROW%''PRICE''%')")
               .Value(0)
               .value_or("0") != "0";
  });
}
void FreeNewPrices(Connection& admin) { admin.Rollback(); }

TEST_P(ClassFaultsTest, AClientOrATierKilledMidClassLeavesTheClassAsItWasOrAsACleanRunLeavesIt) {
  const std::vector<std::string> priceMark = {"--price-mark", "*"};
  const std::vector<std::string> clean = CleanRun("A9401", priceMark, DemoSize());
  struct Case {
    std::string name;
    bool tier;    // the tier is killed, else the client
    int afterMs;  // SQLite: how long into the class
  };
  const std::vector<Case> cases = {
      {"the client", false, 50}, {"the tier", true, 50}, {"the client, later", false, 200}, {"the tier, later", true, 200},
  };
  // A killed tier stays away until the run has ended: however long the
  // client asks again, it learns nothing.
  const RideOutFor briefly("0.5");
  const bool onMariaDb = GetParam() == DatabaseKind::MariaDB;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A branch of its own for each case: the demo month not yet run.
    TempFolder branch;
    TestDatabase db(GetParam(), branch);
    MakeDemoDatabase(branch, db, DemoSize());
    TierStarter tiers(branch, db.ConnectionString());
    std::unique_ptr<TierProcess> tier = tiers.Start();
    const std::string app = WriteClientFolder(branch, "app", tier->Address());
    const std::vector<std::string> before = FeeRows(db.Admin());
    ASSERT_NE(before, clean);

    if (onMariaDb) HoldNewPrices(db.Admin());
    StartedTool run(TQ_BATCH_EXE, branch, BatchArgs(app, "A9401", false, priceMark), "killed");
    if (onMariaDb) {
      ASSERT_TRUE(AClassWaits(db.Admin()));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(branch.Path() / "killed.err").find("正在處理") != std::string::npos; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
    }
    if (c.tier) {
      tier->Kill();
    } else {
      kill(run.Pid(), SIGKILL);
    }
    if (onMariaDb) FreeNewPrices(db.Admin());
    const ToolRun ended = run.Wait();
    if (!c.tier) {
      // On SQLite the class may have ended before the kill.
      EXPECT_TRUE(ended.exitCode == -1 || (!onMariaDb && ended.exitCode == 0)) << ended.out << ended.err;
      // The tier carries the class on to its end, whoever waits for it.
      EXPECT_TRUE(WaitUntil([&] { return tier->Log().find("POST /run_class 200 A9401") != std::string::npos; }));
    }
    const std::vector<std::string> rows = FeeRows(db.Admin());
    EXPECT_TRUE(rows == before || rows == clean) << rows.size() << " rows, neither before nor after a clean run";
    if (onMariaDb) {
      EXPECT_EQ(rows, c.tier ? before : clean);
    }
    // Nothing of the dead run keeps the next one out.
    if (c.tier) tier->Restart(tiers.Launch());
    const ToolRun next = RunTool(TQ_BATCH_EXE, branch, BatchArgs(app, "A9401", false, priceMark));
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_EQ(FeeRows(db.Admin()), clean);
  }
}

TEST_P(ClassFaultsTest, TwoClientsThroughTwoTiersOnOneClassLeaveOneCleanRunsRows) {
  const std::string classNo = "A9401";
  const std::vector<std::string> clean = CleanRun(classNo, {});
  const std::unique_ptr<TierProcess> other = StartTier();
  const std::string first = WriteClientFolder(folder_, "first", tier_->Address());
  const std::string second = WriteClientFolder(folder_, "second", other->Address());
  int refused = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // On MariaDB the first round holds the class in the middle, so that
    // the runs overlap for certain.
    const bool held = round == 0 && GetParam() == DatabaseKind::MariaDB;
    const std::vector<std::string> more = held ? std::vector<std::string>{"--price-mark", "*"} : std::vector<std::string>{};
    if (held) HoldNewPrices(Admin());
    StartedTool a(TQ_BATCH_EXE, folder_, BatchArgs(first, classNo, false, more), "a");
    if (held) {
      ASSERT_TRUE(AClassWaits(Admin()));
    }
    StartedTool b(TQ_BATCH_EXE, folder_, BatchArgs(second, classNo, false, more), "b");
    if (held) {
      const ToolRun refusedRun = b.Wait();
      FreeNewPrices(Admin());
      EXPECT_EQ(refusedRun.exitCode, 1) << refusedRun.out << refusedRun.err;
      EXPECT_THAT(refusedRun.err, HasSubstr("處理中，本班級未處理"));
      const ToolRun heldRun = a.Wait();
      EXPECT_EQ(heldRun.exitCode, 0) << heldRun.out << heldRun.err;
      ++refused;
    } else {
      for (const ToolRun& run : {a.Wait(), b.Wait()}) {
        if (run.exitCode == 0) continue;
        EXPECT_EQ(GetParam(), DatabaseKind::MariaDB) << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr("處理中，本班級未處理"));
        ++refused;
      }
    }
    // The held round ran with the new prices; the others leave the rows
    // of one clean run of the class.
    if (!held) {
      EXPECT_EQ(FeeRows(Admin()), clean);
    }
  }
  if (GetParam() == DatabaseKind::MariaDB) {
    EXPECT_GE(refused, 1);
  }
  EXPECT_EQ(FeeRows(Admin()), clean);
}

TEST_P(ClassFaultsTest, TwoClassesSharingAPrepaymentRunAtOnceOffsetItOnce) {
  // The paced class's transaction still lasts seconds, well past the other run's.
  const EnvironmentFor shortPauses = ShortPauses();
  const std::unique_ptr<TierProcess> other = StartTier();
  struct Pairing {
    std::string name;
    std::string forA9401;
    std::string forA9402;
    bool pacedFirst;  // the first run keeps the window's pacing: its class's transaction lasts seconds
  };
  const std::vector<Pairing> pairings = {
      {"two remote clients through two tiers", WriteClientFolder(folder_, "r1", tier_->Address()),
       WriteClientFolder(folder_, "r2", other->Address()), false},
      {"a remote client and a direct one", WriteClientFolder(folder_, "r3", tier_->Address()), DirectFolder(), false},
      {"a direct client keeping its pace and a remote one", DirectFolder(),
       WriteClientFolder(folder_, "r4", other->Address()), true},
  };
  for (const Pairing& pairing : pairings) {
    for (int round = 0; round < (pairing.pacedFirst ? 1 : 8); ++round) {
      SCOPED_TRACE(pairing.name + ", round " + std::to_string(round));
      StartedTool a(TQ_BATCH_EXE, folder_, BatchArgs(pairing.forA9401, "A9401", pairing.pacedFirst), "a");
      if (pairing.pacedFirst) {
        ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(folder_.Path() / "a.err").find("正在處理") != std::string::npos; }));
      }
      StartedTool b(TQ_BATCH_EXE, folder_, BatchArgs(pairing.forA9402, "A9402"), "b");
      for (const ToolRun& run : {a.Wait(), b.Wait()}) EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      const std::string offsets = PrepaymentOffsets(Admin());
      EXPECT_TRUE(OffsetOnce(offsets)) << offsets;
    }
  }
}

// A tier that dies while a paced run waits for its first class: that class
// is asked again a few times, and then the classes still to come fail at
// once with the same reason instead of each waiting for the tier in turn.
// On MariaDB alone: the class is held in the middle by a row lock.
class ClassFaultsOnMariaDbTest : public ClassFaultsTest {};

TEST_P(ClassFaultsOnMariaDbTest, ATierThatDiesMidRunFailsTheClassesStillToComeAtOnce) {
  tier_ = StartTier();
  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
  HoldNewPrices(Admin());
  StartedTool run(TQ_BATCH_EXE, folder_,
                  {"--app-folder", app, "--month", "9405", "--price-mark", "*", "--class", "A9401", "--class", "A9402",
                   "--class", "E9401", "DEMO", "X", "01", "Y"},
                  "paced");
  ASSERT_TRUE(AClassWaits(Admin()));
  tier_->Kill();
  FreeNewPrices(Admin());
  const ToolRun ended = run.Wait();
  EXPECT_EQ(ended.exitCode, 1) << ended.out << ended.err;
  // The class at work may have been done before the tier died: not known.
  EXPECT_THAT(ended.out, HasSubstr("A9401  結果未確認")) << ended.out;
  EXPECT_THAT(ended.err, HasSubstr("--history")) << ended.err;
  for (const std::string later : {"A9402", "E9401"}) {
    EXPECT_THAT(ended.err, HasSubstr("班級 " + later + "：資料庫連線中斷，本班級未處理")) << ended.err;
    // Never sent to the tier: not run, not failed, and so on the run's
    // record since its first request.
    EXPECT_THAT(ended.out, HasSubstr(later + "  未處理")) << ended.out;
    EXPECT_EQ(Scalar("SELECT OUTCOME FROM TQ_RUN_RECORD WHERE CLASS_NO = '" + later + "'"), "NOT_RUN");
  }
  EXPECT_THAT(ended.out, Not(HasSubstr("失敗"))) << ended.out;
}

// The tier killed in the middle of a request of three classes and started
// again on its port a few seconds later: the batch, which asks again under
// the same ID for as long as a restart takes, is not ended by the broken
// connection and ends with every class done, as one clean run leaves them.
TEST_P(ClassFaultsOnMariaDbTest, ATierKilledMidRequestAndBackOnItsPortEndsTheRunDone) {
  const std::vector<std::string> classes = {"--class", "A9401", "--class", "A9402", "--class", "E9401"};
  const std::vector<std::string> clean = CleanRun("A9401", {"--price-mark", "*", "--class", "A9402", "--class", "E9401"});
  const RideOutFor rideOut("30");
  tier_ = StartTier();
  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
  HoldNewPrices(Admin());
  StartedTool run(TQ_BATCH_EXE, folder_, BatchArgs(app, "A9401", false, {"--price-mark", "*", "--class", "A9402",
                                                                          "--class", "E9401"}),
                  "restarted");
  ASSERT_TRUE(AClassWaits(Admin()));
  tier_->Kill();
  FreeNewPrices(Admin());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  tier_->Restart(Launch());
  const ToolRun ended = run.Wait();
  EXPECT_EQ(ended.exitCode, 0) << ended.out << ended.err;
  EXPECT_THAT(ended.out, Not(HasSubstr("失敗")));
  EXPECT_THAT(ended.out, Not(HasSubstr("未確認")));
  EXPECT_THAT(ended.out, HasSubstr("3 完成"));
  EXPECT_EQ(FeeRows(Admin()), clean);
}

// Two requests under one ID at the same moment: the first is at work on
// its class when the second comes; one with other classes is refused as an
// ID already used, and the very same request is told it is in progress.
// Neither runs a class.
TEST_P(ClassFaultsOnMariaDbTest, TwoRequestsUnderOneIdAtOnceRunOnce) {
  tier_ = StartTier();
  ClassRequest asked;
  asked.stamp = {NewRequestId(), SecondsNow()};
  asked.runId = NewRequestId();
  asked.userId = "DEMO";
  asked.computer = "clerk";
  asked.shared.Branch = "01";
  asked.shared.FeeYmText = "9405";
  asked.shared.SFeeMark = NewPriceMark(true, "*");
  asked.classNos = {"A9401"};
  ClassRequest other = asked;
  other.classNos = {"E9401"};
  const auto post = [&](const ClassRequest& request) {
    const std::string path(wire::kRunClassPath);
    httplib::Client http(tier_->Address());
    http.set_read_timeout(std::chrono::seconds(60));
    return http.Post(
        path, wire::SealedBody(RequestKeyOf(kTierWeights, kTierKey), path, request.stamp, ClassRequestBody(request)),
        "application/json");
  };
  const std::string e9401 = "SELECT COUNT(*) FROM TQT08 WHERE CLASS_NO = 'E9401' AND FEE_YM = '200505'";
  const std::string e9401Before = Scalar(e9401);
  HoldNewPrices(Admin());
  int firstStatus = 0;
  std::string firstBody;
  std::thread firstSending([&] {
    const httplib::Result first = post(asked);
    if (first) firstStatus = first->status, firstBody = first->body;
  });
  ASSERT_TRUE(AClassWaits(Admin()));
  const httplib::Result reused = post(other);
  const httplib::Result again = post(asked);
  FreeNewPrices(Admin());
  firstSending.join();
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->status, 403) << reused->body;
  ASSERT_TRUE(ReadClassAnswer(reused->body).failure);
  EXPECT_EQ(ReadClassAnswer(reused->body).failure->number, wire::kRequestIdReused);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 202) << again->body;
  ASSERT_EQ(firstStatus, 200) << firstBody;
  const ClassReply done = ReadClassAnswer(firstBody);
  ASSERT_TRUE(done.answer);
  ASSERT_EQ(done.answer->classes.size(), 1u);
  EXPECT_TRUE(done.answer->classes[0].report.outcome.done);
  EXPECT_EQ(Scalar(e9401), e9401Before);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE CLASS_NO = 'E9401'"), "0");
}

// The first run of the month of many branches at once, each the one class
// of its own branch, through three tiers on one database: none is refused
// for another's claim or fails for a deadlock between neighbouring classes.
TEST_P(ClassFaultsOnMariaDbTest, ManyBranchesFirstRunAtOnceThroughThreeTiersAreAllDone) {
  constexpr int kBranches = 12;
  TempFolder branches;
  TestDatabase db(GetParam(), branches);
  MakeDemoDatabase(branches, db, {"--branches", std::to_string(kBranches), "--classes", "1",
                                  "--students-per-class", "50"});
  TierStarter tiers(branches, db.ConnectionString());
  std::vector<std::unique_ptr<TierProcess>> three;
  std::vector<std::string> apps;
  for (int t = 0; t < 3; ++t) {
    three.push_back(tiers.Start());
    apps.push_back(WriteClientFolder(branches, "app" + std::to_string(t), three.back()->Address()));
  }
  std::vector<std::unique_ptr<StartedTool>> runs;
  for (int b = 1; b <= kBranches; ++b) {
    const std::string branch = (b < 10 ? "0" : "") + std::to_string(b);
    runs.push_back(std::make_unique<StartedTool>(
        TQ_BATCH_EXE, branches,
        std::vector<std::string>{"--app-folder", apps[b % 3], "--no-pause", "--month", "9405", "--all", "DEMO", "X",
                                 branch, "Y"},
        "branch" + branch));
  }
  for (const std::unique_ptr<StartedTool>& run : runs) {
    const ToolRun ended = run->Wait();
    EXPECT_EQ(ended.exitCode, 0) << ended.out << ended.err;
    EXPECT_THAT(ended.err, Not(HasSubstr("處理中，本班級未處理")));
  }
}

// The ten classes of one branch, each started by its own clerk at the same
// moment through three tiers on one database, as at month end: every class
// is done, none refused or failed for another clerk's run, and the books are
// those of the same classes run one after another by one direct batch.
TEST_P(ClassFaultsTest, TenClassesOfOneBranchAtOnceThroughThreeTiersLeaveTheBooksOfOneRunAfterAnother) {
  const std::vector<std::string> size = {"--branches", "1", "--classes", "10", "--students-per-class", "10"};
  TempFolder branch;
  TestDatabase db(GetParam(), branch);
  MakeDemoDatabase(branch, db, size);
  std::vector<std::string> classes;
  const ResultSet open = db.Admin().Query("SELECT CLASS_KEY FROM TQM02 WHERE BRANCH = '01' AND STATUS_CODE = '1'");
  for (const DbRow& row : open.Rows()) classes.push_back(row[0].value_or(""));
  ASSERT_EQ(classes.size(), 10u);
  auto classRun = [](const std::string& app, const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"--app-folder", app, "--no-pause", "--any-month", "--month", "9405"};
    for (const std::string& key : keys) args.insert(args.end(), {"--class", key});
    args.insert(args.end(), {"DEMO", "X", "01", "Y"});
    return args;
  };

  TierStarter tiers(branch, db.ConnectionString());
  std::vector<std::unique_ptr<TierProcess>> three;
  std::vector<std::string> apps;
  for (int t = 0; t < 3; ++t) {
    three.push_back(tiers.Start());
    apps.push_back(WriteClientFolder(branch, "app" + std::to_string(t), three.back()->Address()));
  }
  std::vector<std::unique_ptr<StartedTool>> clerks;
  for (size_t i = 0; i < classes.size(); ++i) {
    clerks.push_back(
        std::make_unique<StartedTool>(TQ_BATCH_EXE, branch, classRun(apps[i % 3], {classes[i]}), classes[i]));
  }
  for (size_t i = 0; i < clerks.size(); ++i) {
    const ToolRun ended = clerks[i]->Wait();
    EXPECT_EQ(ended.exitCode, 0) << classes[i] << "\n" << ended.out << ended.err;
  }
  EXPECT_EQ(db.Admin().Query("SELECT COUNT(DISTINCT CLASS_NO) FROM TQ_RUN_RECORD WHERE OUTCOME = 'DONE'").Value(0),
            "10");

  TempFolder one;
  TestDatabase alone(GetParam(), one);
  MakeDemoDatabase(one, alone, size);
  const std::string direct = WriteClientFolder(one, "direct", alone.ConnectionString());
  const ToolRun sequential = RunTool(TQ_BATCH_EXE, one, classRun(direct, classes));
  ASSERT_EQ(sequential.exitCode, 0) << sequential.out << sequential.err;
  EXPECT_EQ(BooksByStudent(db.Admin()), BooksByStudent(alone.Admin()));
}

// The reply to a request of three classes lost on the link four times in
// a row (more than a client that gives up after three asks can ride out):
// asked again under the same ID, every class is told done, none failed.
TEST_P(ClassFaultsTest, AReplyLostSeveralTimesIsAskedAgainAndNoDoneClassIsToldFailed) {
  const RideOutFor rideOut("30");
  ReplyDropper link(tier_->Port());
  RemoteClient client(link.Address());
  client.context.UserId = "DEMO";
  int drops = 0;
  std::function<void()> dropAgain = [&] {
    if (++drops < 4) link.DropNextReplyTo(std::string(wire::kRunClassPath), dropAgain);
  };
  link.DropNextReplyTo(std::string(wire::kRunClassPath), dropAgain);
  FeeRunRequest shared;
  shared.Branch = "01";
  shared.FeeYmText = "9405";
  ClassLoopObserver observer;
  ClassLoopSettings unpaced;
  unpaced.paced = false;
  const RunReport report = RunClasses(client.data, shared, {"A9401", "A9402", "E9401"}, observer, unpaced);
  EXPECT_EQ(link.Dropped(), 4);
  ASSERT_EQ(report.classes.size(), 3u);
  for (const ClassReport& c : report.classes) EXPECT_TRUE(c.outcome.done) << c.outcome.classNo << c.outcome.reason;
  EXPECT_TRUE(client.host.boxes.empty());
  EXPECT_THAT(tier_->Log(), HasSubstr("POST /run_class 200 A9401 done A9402 done E9401 done"));
}

// The tier answers, the reply is lost and the tier dies before it can be
// asked again: the batch tells the classes as not known (its own word and
// exit status, where the outcome will show), never as failed. Once the tier
// is back, the next start-up that reaches it tells what became of them, and
// only once.
TEST_P(ClassFaultsTest, AnOutcomeTheClientCouldNotLearnIsToldAsNotKnownAndShownOnceTheTierIsBack) {
  ReplyDropper link(tier_->Port());
  const std::string app = WriteClientFolder(folder_, "app", link.Address());
  link.DropNextReplyTo(std::string(wire::kRunClassPath), [&] { tier_->Kill(); });
  const ToolRun lost = RunTool(TQ_BATCH_EXE, folder_, BatchArgs(app, "A9401", false, {"--class", "E9401"}));
  EXPECT_EQ(lost.exitCode, 5) << lost.out << lost.err;
  EXPECT_THAT(lost.out, HasSubstr("A9401  結果未確認"));
  EXPECT_THAT(lost.out, HasSubstr("E9401  結果未確認"));
  EXPECT_THAT(lost.out, Not(HasSubstr("失敗")));
  // No error box that reads as a failed run: the class's own lines say why
  // its outcome is not known.
  EXPECT_THAT(lost.err, Not(HasSubstr("執行錯誤")));
  EXPECT_THAT(lost.err, HasSubstr("要求代號"));
  EXPECT_THAT(lost.err, HasSubstr("轉檔紀錄"));
  EXPECT_THAT(lost.err, HasSubstr("--history"));

  tier_->Restart(Launch());
  const std::vector<std::string> history = {"--app-folder", app, "--history", "DEMO", "X", "01", "Y"};
  const ToolRun told = RunTool(TQ_BATCH_EXE, folder_, history);
  EXPECT_EQ(told.exitCode, 0) << told.out << told.err;
  EXPECT_THAT(told.err, HasSubstr("先前結果未確認的班級"));
  EXPECT_THAT(told.err, HasSubstr("班級 A9401：完成"));
  EXPECT_THAT(told.err, HasSubstr("班級 E9401：完成"));
  const ToolRun again = RunTool(TQ_BATCH_EXE, folder_, history);
  EXPECT_THAT(again.err, Not(HasSubstr("先前結果未確認")));
}

// A request the tier knows only some classes of (the others were never
// reached, or are still at work): those it knows are told at once, the
// others when it knows them, each class once.
TEST_P(ClassFaultsTest, TheClassesOfAnUnconfirmedRequestAreToldAsTheTierComesToKnowThem) {
  const std::string app = WriteClientFolder(folder_, "app", tier_->Address());
  // A first run through the tier makes its request record.
  ASSERT_EQ(RunTool(TQ_BATCH_EXE, folder_, BatchArgs(app, "M9401", false)).exitCode, 0);
  const std::string id = NewRequestId();
  const long long now = static_cast<long long>(std::time(nullptr));
  NoteUnconfirmedRequest(
      {.requestId = id, .tier = tier_->Address(), .branch = "01", .feeYm = "9405", .classNos = {"A9401", "E9401"},
       .sentAt = now});
  const auto toldByTier = [&](const std::string& classNo, const std::string& state) {
    Admin().Execute("INSERT INTO TQ_RUN_REQUEST (REQUEST_ID,CLASS_NO,REQUEST_DIGEST,STATE,OUTCOME,MADE_AT) VALUES ('" +
                    id + "','" + classNo + "','digest','" + state + "',''," + std::to_string(now) + ")");
  };
  toldByTier("", "taken");
  toldByTier("A9401", "done");
  const std::vector<std::string> history = {"--app-folder", app, "--history", "DEMO", "X", "01", "Y"};

  const ToolRun first = RunTool(TQ_BATCH_EXE, folder_, history);
  EXPECT_THAT(first.err, HasSubstr("班級 A9401：完成"));
  EXPECT_THAT(first.err, HasSubstr("其餘 1 個班級遠端服務尚無結果"));
  EXPECT_THAT(first.err, Not(HasSubstr("班級 E9401")));

  toldByTier("E9401", "failed");
  const ToolRun second = RunTool(TQ_BATCH_EXE, folder_, history);
  EXPECT_THAT(second.err, HasSubstr("班級 E9401：失敗"));
  EXPECT_THAT(second.err, Not(HasSubstr("班級 A9401")));
  EXPECT_THAT(second.err, Not(HasSubstr("其餘")));

  const ToolRun third = RunTool(TQ_BATCH_EXE, folder_, history);
  EXPECT_THAT(third.err, Not(HasSubstr("先前結果未確認")));
}

TQ_ON_BOTH_DATABASES(ClassFaultsTest);
INSTANTIATE_TEST_SUITE_P(Databases, ClassFaultsOnMariaDbTest, ::testing::Values(DatabaseKind::MariaDB), KindParamName);

// A tier in front of each node of the two-node Galera cluster that
// scripts/test starts: a named lock holds on its own node only, and what
// both nodes certify keeps the runs apart.

TEST(ClassesOnClusterTest, ATierOnEachNodeOffsetsASharedPrepaymentOnceAndRunsAClassOnce) {
  TQ_REQUIRE_CLUSTER();
  const ClusterDatabase cluster;
  const auto on = [&](int node) { return cluster.On(node); };
  TempFolder folder;
  ASSERT_EQ(RunTool(TQ_DEMO_DB_EXE, folder, {"--connect", on(1)}).exitCode, 0);
  // The rows as a node holds them once it has applied what the cluster committed.
  const auto synced = [&](int node) { return cluster.Synced(node); };
  // Node 2 applies what node 1 committed a moment later; no tier starts before.
  ASSERT_EQ(synced(2)->Query("SELECT COUNT(*) FROM FNC01").Value(0).value_or("0"), "1");
  TierStarter nodeOne(folder, on(1));
  TierStarter nodeTwo(folder, on(2));
  const std::unique_ptr<TierProcess> first = nodeOne.Start();
  const std::unique_ptr<TierProcess> second = nodeTwo.Start();
  const std::string one = WriteClientFolder(folder, "one", first->Address());
  const std::string two = WriteClientFolder(folder, "two", second->Address());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    StartedTool a(TQ_BATCH_EXE, folder, BatchArgs(one, "A9401"), "a");
    StartedTool b(TQ_BATCH_EXE, folder, BatchArgs(two, "A9402"), "b");
    for (const ToolRun& run : {a.Wait(), b.Wait()}) EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const int node : {1, 2}) {
      const std::string offsets = PrepaymentOffsets(*synced(node));
      EXPECT_TRUE(OffsetOnce(offsets)) << "node " << node << ": " << offsets;
    }
  }
  // One class by both at once: the rows of one run of it on both nodes.
  const std::vector<std::string> once = FeeRows(*synced(1));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("one class, round " + std::to_string(round));
    StartedTool a(TQ_BATCH_EXE, folder, BatchArgs(one, "A9401"), "a");
    StartedTool b(TQ_BATCH_EXE, folder, BatchArgs(two, "A9401"), "b");
    const ToolRun runs[] = {a.Wait(), b.Wait()};
    for (const ToolRun& run : runs) {
      EXPECT_TRUE(run.exitCode == 0 || (run.exitCode == 1 && run.err.find("處理中，本班級未處理") != std::string::npos))
          << run.out << run.err;
    }
    EXPECT_TRUE(runs[0].exitCode == 0 || runs[1].exitCode == 0);
    for (const int node : {1, 2}) EXPECT_EQ(FeeRows(*synced(node)), once) << "node " << node;
  }
}

}  // namespace
}  // namespace tq::test
