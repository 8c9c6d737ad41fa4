// A key per branch: a tier started with --branch-keys takes a branch's own
// signing file for that branch alone; the head office's, of
// --signing-file, reaches every branch and is the only one for a read
// across branches. A client holding branch 01's file is refused branch
// 02 with nothing read or written, and --check names the key the tier took.
#include <httplib.h>

#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "feerun/class_loop.h"
#include "feerun/class_request.h"
#include "feerun/run_history.h"
#include "remote_tier_fixture.h"
#include "tools/fee_rows.h"
#include "tools/tool_run.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;

const std::string kBranchWeights = "分校一Weights-0101";
const std::string kBranchKey = "key-01";

class BranchKeyTest : public RemoteTierTest {
 protected:
  void FillDatabase() override { MakeDemoDatabase(folder_, *db_); }
  void SetUp() override {
    RemoteTierTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteSigningFile(folder_, "keys/01.rpt", kBranchWeights, kBranchKey);
    tier_->Restart(Launch({"--branch-keys", (folder_.Path() / "keys").string()}));
  }

  // A request sealed under branch 01's key, said to be for branch 01.
  httplib::Result PostAsBranchOne(std::string_view path, const std::string& body) {
    const std::string sealed = wire::SealedBody(RequestKeyOf(kBranchWeights, kBranchKey), path,
                                                {NewRequestId(), SecondsNow(), "01"}, body);
    httplib::Client http(tier_->Address());
    return http.Post(std::string(path), sealed, "application/json");
  }

  RunReport Run(RemoteClient& client, const std::string& branch, const std::string& classNo) {
    client.context.UserId = "DEMO";
    client.context.Branch = branch;
    FeeRunRequest shared;
    shared.Branch = branch;
    shared.FeeYmText = "9405";
    ClassLoopObserver observer;
    return RunClasses(client.data, shared, {classNo}, observer);
  }
};

TEST_P(BranchKeyTest, ABranchsKeyReachesItsBranchAloneAndTheHeadOfficesEveryBranch) {
  RemoteClient branchOne(tier_->Address(), kBranchWeights, kBranchKey);
  const RunReport own = Run(branchOne, "01", "A9401");
  ASSERT_EQ(own.classes.size(), 1u);
  EXPECT_TRUE(own.classes[0].outcome.done) << own.classes[0].outcome.reason;

  // Branch 01's file asks for branch 02: refused, the branch named.
  const std::vector<std::string> before = DumpTables(Admin());
  RemoteClient stray(tier_->Address(), kBranchWeights, kBranchKey);
  const RunReport other = Run(stray, "02", "A9401");
  ASSERT_EQ(other.classes.size(), 1u);
  EXPECT_FALSE(other.classes[0].outcome.done);
  ASSERT_TRUE(other.classes[0].outcome.error);
  EXPECT_EQ(other.classes[0].outcome.error->Number(), wire::kKeyMismatch);
  EXPECT_THAT(other.classes[0].outcome.reason, HasSubstr("不是分校 02 的"));

  // Sealed as branch 01's own, with another branch's in its body.
  ClassRequest asked;
  asked.stamp = {NewRequestId(), SecondsNow(), "01"};
  asked.runId = NewRequestId();
  asked.userId = "DEMO";
  asked.shared.Branch = "02";
  asked.shared.FeeYmText = "9405";
  asked.classNos = {"A9401"};
  struct Case {
    std::string name;
    std::string_view path;
    std::string body;
  };
  const std::vector<Case> refused = {
      {"a class of branch 02", wire::kRunClassPath, ClassRequestBody(asked)},
      {"a dry run of branch 02", wire::kRunClassesPath, ClassRequestBody(asked)},
      {"the ticked classes of branch 02", wire::kRunClassPath,
       ClassRequestBody([&] {
         ClassRequest ticked = asked;
         ticked.ticked = {"A9401", "A9402", "E9401"};
         return ticked;
       }())},
      {"a stop of branch 02's classes", wire::kRunStoppedPath, ClassRequestBody(asked)},
      {"branch 02's classes", wire::kReadPath, wire::ReadsBody({{"class_grid", {"02"}}})},
      {"the record of every branch", wire::kReadPath, wire::ReadsBody({{"run_history", {"", "", ""}}})},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const httplib::Result result = PostAsBranchOne(c.path, c.body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403) << result->body;
    const ClassReply reply = ReadClassAnswer(result->body);
    ASSERT_TRUE(reply.failure) << result->body;
    EXPECT_EQ(reply.failure->number, wire::kKeyMismatch);
    EXPECT_THAT(reply.failure->description, HasSubstr("分校 01"));
  }
  EXPECT_EQ(DumpTables(Admin()), before);
  const httplib::Result ownReads = PostAsBranchOne(wire::kReadPath, wire::ReadsBody({{"class_grid", {"01"}}}));
  ASSERT_TRUE(ownReads);
  EXPECT_EQ(ownReads->status, 200) << ownReads->body;

  // The head office's file reaches branch 02, and reads across branches.
  RemoteClient headOffice(tier_->Address());
  const RunReport second = Run(headOffice, "02", "A9401");
  ASSERT_EQ(second.classes.size(), 1u);
  EXPECT_TRUE(second.classes[0].outcome.done) << second.classes[0].outcome.reason;
  headOffice.data.OpenNamedRead(RunHistoryRead({.branch = "", .feeYm = "", .classNo = ""}));
  EXPECT_GE(headOffice.data.SharedResultSet().RecordCount(), 2);
  headOffice.data.ReleaseDataObjects();

  // --check names the key the tier took.
  const auto check = [&](const std::string& name, const std::string& weights, const std::string& key) {
    const std::string app = WriteClientFolder(folder_, name, tier_->Address(), weights, key);
    return RunTool(TQ_BATCH_EXE, folder_, {"--check", "--app-folder", app, "DEMO", "X", "01", "Y"});
  };
  EXPECT_THAT(check("branch", kBranchWeights, kBranchKey).out, HasSubstr("（分校 01 的簽章檔，只能處理分校 01）"));
  EXPECT_THAT(check("head", kTierWeights, kTierKey).out, HasSubstr("（總校的簽章檔，各分校皆可處理）"));
  // Branch 01's file at a start as branch 02: the box asks for branch 02's
  // file, not for "the tier's", which an administrator could read as the
  // head office's that reaches every branch.
  const std::string strayApp = WriteClientFolder(folder_, "stray", tier_->Address(), kBranchWeights, kBranchKey);
  const ToolRun start = RunTool(TQ_BATCH_EXE, folder_,
                                {"--app-folder", strayApp, "--no-pause", "--month", "9405", "--all", "DEMO", "X", "02", "Y"});
  EXPECT_EQ(start.exitCode, 3) << start.err;
  EXPECT_THAT(start.err, HasSubstr("請向系統管理者取得遠端服務為分校 02 所設的簽章檔")) << start.err;
  EXPECT_THAT(tier_->Log(), HasSubstr("分校簽章檔（"));
}

TQ_ON_BOTH_DATABASES(BranchKeyTest);

}  // namespace
}  // namespace tq::test
