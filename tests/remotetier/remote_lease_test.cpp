// One run at a time per branch, class and fee month in the remote mode: the
// run lease that a client takes through a tier, seen by every tier and by
// the direct mode's run lock, renewed by the client's statements, and lost
// when another run took the class after it ran out.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "data/connection.h"
#include "data/db_error.h"
#include "data/remote_wire.h"
#include "feedata/schema.h"
#include "data/run_lock.h"
#include "remote_tier_fixture.h"
#include "support/test_cluster.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const ClassMonthKey kClassMay{.branch = "01", .classNo = "C01", .feeYm = "200505"};

class RemoteLeaseTest : public RawStatementTierTest {
 protected:
  std::string LeaseColumn(const std::string& column) {
    return Scalar("SELECT " + column + " FROM TQ_RUN_LOCK WHERE BRANCH='01' AND CLASS_NO='C01' AND FEE_YM='200505'");
  }
  long long SecondsLeft() {
    const std::string now = GetParam() == DatabaseKind::MariaDB ? "UNIX_TIMESTAMP()"
                                                                 : "CAST(strftime('%s','now') AS INTEGER)";
    return std::stoll(Scalar("SELECT LEASE_UNTIL - " + now +
                             " FROM TQ_RUN_LOCK WHERE BRANCH='01' AND CLASS_NO='C01' AND FEE_YM='200505'"));
  }
};

TEST_P(RemoteLeaseTest, TwoOverlappingRunsThroughTwoTiersTheSecondIsRefusedAndToldWhy) {
  const std::unique_ptr<TierProcess> other = StartTier();
  RemoteClient first(tier_->Address());
  RemoteClient second(other->Address());
  const RunLease granted = first.data.AcquireRunLease(kClassMay, "使用者 U01（電腦 A，程序 1）");
  ASSERT_TRUE(granted.granted);
  EXPECT_TRUE(wire::IsLeaseId(granted.leaseId));
  EXPECT_EQ(LeaseColumn("LEASE_ID"), granted.leaseId);

  const RunLease refused = second.data.AcquireRunLease(kClassMay, "使用者 U02（電腦 B，程序 2）");
  EXPECT_FALSE(refused.granted);
  EXPECT_EQ(refused.holder, "使用者 U01（電腦 A，程序 1）");
  EXPECT_FALSE(second.data.HoldsRunLease());
  // Another class or month is free.
  EXPECT_TRUE(second.data.AcquireRunLease({.branch = "01", .classNo = "C01", .feeYm = "200504"}, "U02").granted);

  first.data.ReleaseRunLease();
  EXPECT_FALSE(first.data.HoldsRunLease());
  EXPECT_EQ(LeaseColumn("LEASE_ID"), "");
  EXPECT_TRUE(second.data.AcquireRunLease(kClassMay, "使用者 U02（電腦 B，程序 2）").granted);
  EXPECT_THAT(other->Log(), HasSubstr("POST /lease/acquire 200 held by another run"));
}

TEST_P(RemoteLeaseTest, RequestsAtTheSameMomentThroughTwoTiersGrantOneLease) {
  const std::unique_ptr<TierProcess> other = StartTier();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    RemoteClient first(tier_->Address());
    RemoteClient second(other->Address());
    std::atomic<int> ready = 0;
    std::atomic<int> granted = 0;
    const auto ask = [&](RemoteClient& client) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      if (client.data.AcquireRunLease(kClassMay, "clerk").granted) ++granted;
    };
    std::thread a(ask, std::ref(first));
    std::thread b(ask, std::ref(second));
    a.join();
    b.join();
    EXPECT_EQ(granted, 1);
  }
}

TEST_P(RemoteLeaseTest, TheDirectRunsClaimRefusesTheLease) {
  tier_ = StartTier({"--statement-timeout", "1"});
  RemoteClient client(tier_->Address());
  std::unique_ptr<Connection> direct = OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder());
  EnsureRunLockTable(*direct);
  if (GetParam() == DatabaseKind::MariaDB) {
    // As a direct run holds it for its whole class: the named lock, and the
    // row naming the run.
    const NamedClassLock named(*direct, kClassMay);
    ASSERT_TRUE(named.Held());
    ClaimRunLockRow(*direct, kClassMay, "使用者 U09（直接轉檔）");
    const RunLease refused = client.data.AcquireRunLease(kClassMay, "clerk");
    EXPECT_FALSE(refused.granted);
    EXPECT_EQ(refused.holder, "使用者 U09（直接轉檔）");
  } else {
    // The direct run's class transaction holds the file's one writer.
    Transaction unit(*direct);
    ClaimRunLockRow(*direct, kClassMay, "使用者 U09（直接轉檔）");
    try {
      client.data.AcquireRunLease(kClassMay, "clerk");
      ADD_FAILURE() << "the lease was granted while the direct run wrote";
    } catch (const DbError& error) {
      EXPECT_EQ(error.Number(), kRemoteTimeoutNumber);
      EXPECT_EQ(error.Kind(), DbFailureKind::TimeOut);
    }
  }
  // The direct run has ended: the class is free again.
  EXPECT_TRUE(client.data.AcquireRunLease(kClassMay, "clerk").granted);
}

TEST_P(RemoteLeaseTest, StatementsRenewTheLeaseUntilAnotherRunTakesTheClass) {
  RemoteClient first(tier_->Address());
  ASSERT_TRUE(first.data.AcquireRunLease(kClassMay, "clerk A").granted);
  EXPECT_GT(SecondsLeft(), 100);
  // Little time left: the next statement renews the lease.
  Admin().Execute("UPDATE TQ_RUN_LOCK SET LEASE_UNTIL = LEASE_UNTIL - 100");
  EXPECT_TRUE(first.data.ExecuteStatement("UPDATE FNC01 SET FNC_ID = 'A'"));
  EXPECT_GT(SecondsLeft(), 100);

  // The first client stopped answering until its lease ran out; another
  // run took the class meanwhile.
  Admin().Execute("UPDATE TQ_RUN_LOCK SET LEASE_UNTIL = 0");
  RemoteClient second(tier_->Address());
  ASSERT_TRUE(second.data.AcquireRunLease(kClassMay, "clerk B").granted);
  EXPECT_FALSE(first.data.ExecuteStatement("UPDATE FNC01 SET FNC_ID = 'LATE'"));
  ASSERT_EQ(first.host.boxes.size(), 2u);
  EXPECT_EQ(first.host.boxes[0].text, "執行失敗！");
  EXPECT_THAT(first.host.boxes[1].text, StartsWith("執行錯誤，請將此狀況告知系統人員：\r\rError Code:-20007\r"));
  EXPECT_THROW(first.data.QueryScalar("SELECT COUNT(*) FROM FNC01"), DbError);
  EXPECT_EQ(Scalar("SELECT FNC_ID FROM FNC01"), "A");
  // Freeing a lease that is no longer its own leaves the other's alone.
  first.data.ReleaseRunLease();
  EXPECT_TRUE(second.data.ExecuteStatement("UPDATE FNC01 SET FNC_ID = 'B'"));
  EXPECT_EQ(LeaseColumn("HOLDER"), "clerk B");
}

TQ_ON_BOTH_DATABASES(RemoteLeaseTest);

// A tier in front of each node of the two-node Galera cluster that
// scripts/test starts (TQ_TEST_GALERA_SOCKET_1 and _2). A named lock holds
// on its own node only; the committed lease row is what both nodes certify.

TEST(RemoteLeaseOnClusterTest, RequestsAtTheSameMomentThroughTiersOnTwoNodesGrantOneLease) {
  TQ_REQUIRE_CLUSTER();
  const ClusterDatabase cluster;
  const auto on = [&](int node) { return cluster.On(node); };
  CreateFeeSchema(*OpenDirectConnection(on(1), "/"));

  TempFolder folder;
  TierStarter nodeOne(folder, on(1));
  TierStarter nodeTwo(folder, on(2));
  nodeOne.rawStatements = nodeTwo.rawStatements = true;
  const std::unique_ptr<TierProcess> first = nodeOne.Start();
  const std::unique_ptr<TierProcess> second = nodeTwo.Start();
  // Asked through both nodes; the lease row as each node holds it once it
  // has applied what the cluster committed.
  const auto leaseOn = [&](int node) {
    return cluster.Synced(node)->Query("SELECT LEASE_ID FROM TQ_RUN_LOCK WHERE CLASS_NO <> ''").Value(0).value_or("");
  };
  // A lost claim shows now and then, not every time: many short rounds.
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    RemoteClient a(first->Address());
    RemoteClient b(second->Address());
    std::atomic<int> ready = 0;
    const auto ask = [&](RemoteClient& client, RunLease& lease) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      lease = client.data.AcquireRunLease(kClassMay, "clerk");
    };
    RunLease leaseA;
    RunLease leaseB;
    std::thread ta(ask, std::ref(a), std::ref(leaseA));
    std::thread tb(ask, std::ref(b), std::ref(leaseB));
    ta.join();
    tb.join();
    ASSERT_NE(leaseA.granted, leaseB.granted);
    const std::string granted = leaseA.granted ? leaseA.leaseId : leaseB.leaseId;
    EXPECT_EQ(leaseOn(1), granted);
    EXPECT_EQ(leaseOn(2), granted);
    a.data.ReleaseRunLease();
    b.data.ReleaseRunLease();
    EXPECT_EQ(leaseOn(1), "");
    EXPECT_EQ(leaseOn(2), "");
  }
}

// A node applies what the other node committed a little later; each read a
// tier makes on a node first waits until it has (a causal read), or a claim
// the other node won goes unseen. The server's session reset leaves a
// session's causal reads off, its wsrep_sync_wait still reading 1: the
// node's own count of the reads that waited tells.
TEST(RemoteLeaseOnClusterTest, EveryRequestThroughANodesTierReadsWhatTheClusterCommitted) {
  TQ_REQUIRE_CLUSTER();
  const ClusterDatabase cluster;
  CreateFeeSchema(*OpenDirectConnection(cluster.On(1), "/"));
  TempFolder folder;
  TierStarter nodeTwo(folder, cluster.On(2));
  nodeTwo.rawStatements = true;
  const std::unique_ptr<TierProcess> tier = nodeTwo.Start();
  const std::unique_ptr<Connection> node = OpenDirectConnection(cluster.On(2), "/");
  const auto causalReads = [&] {
    return std::stoll(node->Query("SHOW GLOBAL STATUS LIKE 'wsrep_causal_reads'").Value(1).value_or("0"));
  };
  RemoteClient client(tier->Address());
  // The tier's sessions have each served a request before.
  for (int warm = 0; warm < 10; ++warm) client.data.QueryScalar("SELECT COUNT(*) FROM FNC01");
  const long long before = causalReads();
  constexpr int kReads = 30;
  for (int read = 0; read < kReads; ++read) client.data.QueryScalar("SELECT COUNT(*) FROM FNC01");
  EXPECT_GE(causalReads() - before, kReads);
}

}  // namespace
}  // namespace tq::test
