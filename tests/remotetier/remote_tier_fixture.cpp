#include "remote_tier_fixture.h"

#include "common/big5.h"
#include "data/statement_signing.h"
#include "feedata/schema.h"

namespace tq::test {

RemoteClient::RemoteClient(const std::string& address, const std::string& weights, const std::string& key) {
  context.UserId = "U01";
  context.Branch = "01";
  context.AccessMode = AccessMode::Remote;
  context.ConnectionText = address;
  context.SigningWeights = WeightsOfLine(weights);
  context.ConnectionKey = key;
}

void RemoteTierTest::SetUp() {
  TQ_REQUIRE_DATABASE(GetParam());
  db_ = std::make_unique<TestDatabase>(GetParam(), folder_);
  CreateFeeSchema(Admin());
  Admin().Execute("INSERT INTO FNC01 (FNC_ID) VALUES ('TQ47150')");
  Admin().Execute("INSERT INTO ZTM00 (SYS_ID) VALUES ('TQ')");
  tier_ = StartTier();
}

std::string RemoteTierTest::SigningFile(const std::string& weights, const std::string& key) {
  const std::string text = weights + "\r\n" + (key.empty() ? std::string() : key + "\r\n");
  return folder_.Write("tier/Enc-" + std::to_string(files_++) + ".rpt", Utf8ToBig5(text)).string();
}

TierLaunch RemoteTierTest::Launch(std::vector<std::string> more, const std::string& weights, const std::string& key) {
  return TierLaunch{.connect = db_->ConnectionString(), .signingFile = SigningFile(weights, key),
                    .more = std::move(more), .port = 0};
}

std::unique_ptr<TierProcess> RemoteTierTest::StartTier(std::vector<std::string> more) {
  return std::make_unique<TierProcess>(Launch(std::move(more)),
                                       folder_.Path() / ("tier-" + std::to_string(files_++) + ".log"));
}

std::string RemoteTierTest::ClientFolder(const std::string& address, const std::string& weights,
                                         const std::string& key, const std::string& name) {
  folder_.Write(name + "/bin/connect.TXT", Utf8ToBig5(address + "\r\n"));
  folder_.Write(name + "/Report/Enc.rpt",
                Utf8ToBig5(weights + "\r\n" + (key.empty() ? std::string() : key + "\r\n")));
  return (folder_.Path() / name / "bin").string() + "/";
}

std::string RemoteTierTest::Scalar(const std::string& query) {
  const ResultSet rows = Admin().Query(query);
  if (rows.Eof() || !rows.Value(0)) return "NULL";
  return *rows.Value(0);
}

}  // namespace tq::test
