// tq47150-batch --check on a branch that works through the remote tier: the
// signing file, the tier reached (its version and that it runs whole
// classes), the signature it accepts, the right and the reads
// through it; a signing file that is not the tier's, one that is missing
// and a tier that is down are named with what to do. Nothing is written,
// and nothing but queries reaches the tier.
#include <filesystem>

#include "common/program_version.h"
#include "remote_tier_fixture.h"
#include "tools/tool_run.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class RemoteCheckTest : public RemoteTierTest {
 protected:
  // The demo database of tq-demo-db.
  void FillDatabase() override {
    std::vector<std::string> args = {"--connect", db_->ConnectionString()};
    if (db_->Kind() == DatabaseKind::SQLite) {
      args = {db_->ConnectionString().substr(std::string("Driver=SQLite3;Database=").size())};
    }
    const ToolRun made = RunTool(TQ_DEMO_DB_EXE, folder_, args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  ToolRun Check(const std::string& appFolder) {
    return RunTool(TQ_BATCH_EXE, folder_, {"--check", "--app-folder", appFolder, "DEMO", "X", "01", "Y"});
  }
  std::string SigningFile(const std::string& name) const { return (folder_.Path() / name / "Report" / "Enc.rpt").string(); }
};

TEST_P(RemoteCheckTest, AGoodSiteHoldsAndABrokenOneIsNamedWithWhatToDo) {
  const std::string address = tier_->Address();
  const std::vector<std::string> before = DumpTables(Admin());

  const ToolRun good = Check(WriteClientFolder(folder_, "good", address));
  EXPECT_EQ(good.exitCode, 0) << good.out;
  EXPECT_THAT(good.out, Not(HasSubstr("[錯誤]")));
  EXPECT_THAT(good.out, HasSubstr("[正常] 簽章檔：" + SigningFile("good") + "（權重與金鑰）\n"));
  EXPECT_THAT(good.out, HasSubstr("[正常] 遠端服務：" + address + " 已連線，版本 " + std::string(ProgramVersion()) + "，可整班處理\n"));
  EXPECT_THAT(good.out, HasSubstr("[正常] 簽章：遠端服務接受簽章檔 " + SigningFile("good") +
                                  " 的簽章與金鑰（總校的簽章檔，各分校皆可處理）\n"));
  EXPECT_THAT(good.out, HasSubstr("[正常] 連線測試：資料表 FNC01 有 1 筆資料\n"));
  EXPECT_THAT(good.out, HasSubstr("[正常] 使用者 DEMO 可使用本程式（TQ47150）：2 個群組授權\n"));
  EXPECT_THAT(good.out, HasSubstr("[正常] 資料表 TQT08：遠端服務可讀取\n"));
  EXPECT_THAT(good.out, HasSubstr("[注意] 寫入權限（TQT08、TQM05、TQM06、TQ_RUN_LOCK、TQ_RUN_RECORD、TQ_RUN_PREPAYMENT、TQ_RUN_KEPT_ROW）未測試："));
  EXPECT_THAT(good.out, HasSubstr("tq47150-batch: 檢查完成：各項正常（"));

  struct Case {
    std::string name;
    std::string weights;
    bool signingFile = true;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"other", "other weights", true,
       "[錯誤] 簽章：簽章檔 " + SigningFile("other") +
           " 與遠端服務的簽章檔不同（遠端服務不接受本機的簽章）（錯誤 -20003：要求的驗證碼不符（連線金鑰或簽章檔不同，"
           "或要求已被更改），遠端服務不予執行），開始時會顯示「連線失敗！」；兩者的第 1 行（權重）與第 2 行（金鑰）須相同"},
      {"unsigned", kTierWeights, false,
       "[錯誤] 無法讀取簽章檔：" + SigningFile("unsigned") + "（檔案不存在）；請放入與遠端服務相同的簽章檔"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string client = WriteClientFolder(folder_, c.name, address, c.weights);
    if (!c.signingFile) std::filesystem::remove(SigningFile(c.name));
    const ToolRun broken = Check(client);
    EXPECT_EQ(broken.exitCode, 1) << broken.out;
    EXPECT_THAT(broken.out, HasSubstr(c.said));
    EXPECT_THAT(broken.out, HasSubstr("tq47150-batch: 檢查完成：1 項有誤"));
  }
  // Nothing but queries went to the tier.
  EXPECT_THAT(tier_->Log(), Not(HasSubstr("/proc_data")));
  EXPECT_THAT(tier_->Log(), Not(HasSubstr("/lease/")));

  // An address whose path the tier does not serve (a proxy's path, say): the
  // path is told, not a tier that does not answer.
  const ToolRun lost = Check(WriteClientFolder(folder_, "lost", address + "/tq47150"));
  EXPECT_EQ(lost.exitCode, 1) << lost.out;
  EXPECT_THAT(lost.out, HasSubstr("[錯誤] 遠端服務沒有 " + address + "/tq47150/health 這個路徑（HTTP 404）；請檢查 "
                                  "connect.TXT 中位址的路徑"));
  EXPECT_THAT(lost.out, Not(HasSubstr("請確認遠端服務已啟動")));

  tier_->Kill();
  const ToolRun down = Check(WriteClientFolder(folder_, "down", address));
  EXPECT_EQ(down.exitCode, 1) << down.out;
  EXPECT_THAT(down.out, HasSubstr("[錯誤] 遠端服務無法連線：" + address +
                                  "（Connection）；請確認遠端服務已啟動（systemctl status tq-remote-tier）"));
  EXPECT_EQ(DumpTables(Admin()), before);
}

TQ_ON_BOTH_DATABASES(RemoteCheckTest);

}  // namespace
}  // namespace tq::test
