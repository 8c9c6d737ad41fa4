#include "remote_tier_fixture.h"

#include <atomic>

#include "common/big5.h"
#include "data/statement_signing.h"
#include "feedata/schema.h"
#include "tools/tool_run.h"

namespace tq::test {

RemoteClient::RemoteClient(const std::string& address, const std::string& weights, const std::string& key) {
  context.UserId = "U01";
  context.Branch = "01";
  context.AccessMode = AccessMode::Remote;
  context.ConnectionText = address;
  context.SigningWeights = WeightsOfLine(weights);
  context.SigningWeightLine = weights;
  context.ConnectionKey = key;
}

std::string WriteSigningFile(const TempFolder& folder, const std::string& name, const std::string& weights,
                             const std::string& key) {
  const std::string text = weights + "\r\n" + (key.empty() ? std::string() : key + "\r\n");
  return folder.Write(name, Utf8ToBig5(text)).string();
}

std::string WriteClientFolder(const TempFolder& folder, const std::string& name, const std::string& address,
                              const std::string& weights, const std::string& key) {
  folder.Write(name + "/bin/connect.TXT", Utf8ToBig5(address + "\r\n"));
  WriteSigningFile(folder, name + "/Report/Enc.rpt", weights, key);
  return (folder.Path() / name / "bin").string() + "/";
}

void MakeDemoDatabase(const TempFolder& folder, TestDatabase& database, std::vector<std::string> size) {
  std::vector<std::string> args = {"--connect", database.ConnectionString()};
  if (database.Kind() == DatabaseKind::SQLite) {
    args = {database.ConnectionString().substr(std::string("Driver=SQLite3;Database=").size())};
  }
  args.insert(args.end(), size.begin(), size.end());
  const ToolRun made = RunTool(TQ_DEMO_DB_EXE, folder, args);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

// Every tier of a test has files of its own, whoever started it.
int NextTierFileNumber() {
  static std::atomic<int> number{0};
  return number++;
}

TierLaunch TierStarter::Launch(std::vector<std::string> more, const std::string& weights, const std::string& key) {
  const std::string signing =
      WriteSigningFile(folder_, "tier/Enc-" + std::to_string(NextTierFileNumber()) + ".rpt", weights, key);
  if (rawStatements) more.insert(more.begin(), "--raw-statements");
  return TierLaunch{.connect = connectionString_, .signingFile = signing, .more = std::move(more), .port = 0};
}

std::unique_ptr<TierProcess> TierStarter::Start(std::vector<std::string> more) {
  TierLaunch launch = Launch(std::move(more));
  return std::make_unique<TierProcess>(std::move(launch),
                                       folder_.Path() / ("tier-" + std::to_string(NextTierFileNumber()) + ".log"));
}

void RemoteTierTest::SetUp() {
  TQ_REQUIRE_DATABASE(GetParam());
  db_ = std::make_unique<TestDatabase>(GetParam(), folder_);
  FillDatabase();
  tiers_ = std::make_unique<TierStarter>(folder_, db_->ConnectionString());
  tiers_->rawStatements = rawStatements_;
  tier_ = StartTier();
}

void RemoteTierTest::FillDatabase() {
  CreateFeeSchema(Admin());
  Admin().Execute("INSERT INTO FNC01 (FNC_ID) VALUES ('TQ47150')");
  Admin().Execute("INSERT INTO ZTM00 (SYS_ID) VALUES ('TQ')");
}

std::string RemoteTierTest::Scalar(const std::string& query) {
  const ResultSet rows = Admin().Query(query);
  if (rows.Eof() || !rows.Value(0)) return "NULL";
  return *rows.Value(0);
}

}  // namespace tq::test
