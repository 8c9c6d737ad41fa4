// A class's run through the remote tier leaves the rows the direct mode
// leaves; a tier that starts refusing, or goes down, in the middle of a
// class stops the class at the step it was in.
#include "common/host.h"
#include "data/remote_wire.h"
#include "feerun/regular_fee_lines.h"
#include "feerun/run_kept_rows.h"
#include "feerun/run_steps.h"
#include "remote_tier_fixture.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class RemoteFeeRunTest : public FeeRunTest {
 protected:
  void SetUp() override {
    FeeRunTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tiers_ = std::make_unique<TierStarter>(folder_, db_->ConnectionString());
    // The statements of a class sent one at a time, as earlier clients did.
    tiers_->rawStatements = true;
    tier_ = tiers_->Start();
    client_ = std::make_unique<RemoteClient>(tier_->Address());
  }

  ClassRunOutcome RunRemote(const FeeRunRequest& request) {
    // A class request or lease would have the tier make the program's tables.
    EnsureProgramTable(db_->Admin(), kRunKeptRowTable);
    return RunClassFeeTransfer(client_->data, request, clock_);
  }

  // A class with a student of every kind the run tells apart: new, owing,
  // in credit, prepaid, left, saved by hand; remarks in Chinese and with a
  // quote.
  void Scenario() {
    Template("0001", "A1", "2", "3000");
    Template("0002", "B1", "1", "500");
    Template("0003", "P1", "3", "800", "200502,200505");
    Template("0004", "D1", "2", "100");
    Student("N1", "0", "20050415", "20050415");
    Continuing("S1", "A1", "3000", "1600");
    Line({.stud = "S1", .kind = "D1", .amount = "100", .seq = "0004", .remk = "O'Neil 的折扣", .remk2 = "長期"});
    Prepayment("S1", "2000", "C01");
    Continuing("S2", "A1", "3000", "3300");
    Student("S3", "1", "20041001", "20050501");
    Line({.stud = "S3", .kind = "A1", .amount = "3000"});
    Summary({.stud = "S3", .coll = "3000", .pay = "0"});
    Continuing("H1", "A1", "3000", "1000");
    Summary({.stud = "H1", .coll = "2800", .month = "200505"});
    FeeKind("A1", "2", "3300", "*調整");
    FeeKind("K1", "2", "150");
  }

  std::unique_ptr<TierStarter> tiers_;
  std::unique_ptr<TierProcess> tier_;
  std::unique_ptr<RemoteClient> client_;
};

struct RequestCase {
  std::string name;
  std::function<void(FeeRunRequest&)> change;
};

TEST_P(RemoteFeeRunTest, EveryKindOfRunLeavesTheRowsOfTheDirectMode) {
  Scenario();
  const std::vector<RequestCase> cases = {
      {"the class as it is", [](FeeRunRequest&) {}},
      {"added and dropped fee kinds, new prices",
       [](FeeRunRequest& r) {
         r.AddFeeKind = "K1";
         r.DelFeeKind = "D1";
         r.SFeeMark = "*";
       }},
      {"one student", [](FeeRunRequest& r) { r.StudNo = "S1"; }},
      {"the month before", [](FeeRunRequest& r) { r.FeeYmText = "94/04"; }},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    FeeRunRequest request = Request();
    c.change(request);
    const ClassRunOutcome remote = RunRemote(request);
    ASSERT_TRUE(remote.done) << remote.failedStep << " " << remote.reason;
    const std::vector<std::string> throughTheTier = Snapshot();
    // The direct run repairs whatever the run before it left, so its rows
    // are the rows this request must leave.
    ASSERT_TRUE(Run(request).done);
    EXPECT_EQ(throughTheTier, Snapshot());
  }
  EXPECT_TRUE(client_->host.boxes.empty());
}

TEST_P(RemoteFeeRunTest, ATierThatStartsRefusingMidClassShowsItsBoxesAndStopsTheClass) {
  Scenario();
  // After the template lines, the tier comes back with other weights.
  bool restarted = false;
  client_->host.onPause = [&](int milliseconds) {
    if (milliseconds != kFeeLinePause || restarted) return;
    restarted = true;
    tier_->Restart(tiers_->Launch({}, "other weights", kTierKey));
  };
  const ClassRunOutcome outcome = RunRemote(Request());
  EXPECT_TRUE(restarted);
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.failedStep, StepName(RunStep::PreviousMonthCopy));
  EXPECT_EQ(outcome.reason, "執行失敗！");
  const std::vector<ShownBox>& boxes = client_->host.boxes;
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "執行失敗！");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  EXPECT_THAT(boxes[1].text, StartsWith("執行錯誤，請將此狀況告知系統人員：\r\rError Code:-20002\r"));
  EXPECT_THAT(boxes[1].text, HasSubstr("Insert Into TQT08"));
  // The refused statement wrote nothing: no line was copied from April.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND STUD_NO='S2'"), "0");
  EXPECT_THAT(tier_->Log(), HasSubstr("refused -20002"));
}

TEST_P(RemoteFeeRunTest, ATierThatGoesDownMidClassStopsTheClassWithTheError) {
  Scenario();
  client_->host.onPause = [&](int milliseconds) {
    if (milliseconds == kFeeLinePause) tier_->Kill();
  };
  const ClassRunOutcome outcome = RunRemote(Request());
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.failedStep, StepName(RunStep::PreviousMonthCopy));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->Number(), wire::kTierUnreachable);
  // Nothing reached the tier: raised, not shown in the boxes of a refusal.
  EXPECT_TRUE(client_->host.boxes.empty());
}

TQ_ON_BOTH_DATABASES(RemoteFeeRunTest);

}  // namespace
}  // namespace tq::test
