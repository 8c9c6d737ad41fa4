#pragma once
// A branch that works through the remote tier: a real database (a SQLite
// file or a database on the test MariaDB server) with the fee tables, a
// real tq-remote-tier in front of it, and clients in the remote mode.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/data_access.h"
#include "data/program_context.h"
#include "feerun/fee_run_fixture.h"  // TQ_ON_BOTH_DATABASES, KindParamName
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"
#include "tier_process.h"

namespace tq::test {

// The installation's signing file: weights with Chinese characters, a key.
inline const std::string kTierWeights = "學費Weights-0123";
inline const std::string kTierKey = "key-7";

// The tests' host, with a hook on the run's pauses: the moment inside a
// class at which a test changes the world.
class HookedHost : public RecordingHost {
 public:
  void Pause(int milliseconds) override {
    RecordingHost::Pause(milliseconds);
    if (onPause) onPause(milliseconds);
  }
  std::function<void(int)> onPause;
};

// One clerk's program in the remote mode, signing as its signing file says.
struct RemoteClient {
  RemoteClient(const std::string& address, const std::string& weights = kTierWeights,
               const std::string& key = kTierKey);
  ProgramContext context;
  HookedHost host;
  DataAccess data{context, host};
};

// A signing file (Big5) in the folder; a key line only when `key` is not
// empty. Its path.
std::string WriteSigningFile(const TempFolder& folder, const std::string& name, const std::string& weights,
                             const std::string& key);

// A program folder NAME/bin whose connect.TXT names the address, with its
// ../Report/Enc.rpt; its path, ending in "/".
std::string WriteClientFolder(const TempFolder& folder, const std::string& name, const std::string& address,
                              const std::string& weights = kTierWeights, const std::string& key = kTierKey);

// The demo database of tq-demo-db in a test database; `size` as the tool
// takes it (--branches, --classes, --students-per-class).
void MakeDemoDatabase(const TempFolder& folder, TestDatabase& database, std::vector<std::string> size = {});

// Tiers in front of one database, each with its own signing file and log.
class TierStarter {
 public:
  TierStarter(const TempFolder& folder, std::string connectionString)
      : folder_(folder), connectionString_(std::move(connectionString)) {}
  TierLaunch Launch(std::vector<std::string> more = {}, const std::string& weights = kTierWeights,
                    const std::string& key = kTierKey);
  std::unique_ptr<TierProcess> Start(std::vector<std::string> more = {});

  // Every tier started also serves the statement-at-a-time operations.
  bool rawStatements = false;

 private:
  const TempFolder& folder_;
  std::string connectionString_;
};

class RemoteTierTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override;
  // The tables and rows the tests start from: the fee tables, a row in
  // each connection-test table.
  virtual void FillDatabase();

  std::unique_ptr<TierProcess> StartTier(std::vector<std::string> more = {}) { return tiers_->Start(std::move(more)); }
  TierLaunch Launch(std::vector<std::string> more = {}, const std::string& weights = kTierWeights,
                    const std::string& key = kTierKey) {
    return tiers_->Launch(std::move(more), weights, key);
  }

  Connection& Admin() { return db_->Admin(); }
  std::string Scalar(const std::string& query);

  TempFolder folder_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TierStarter> tiers_;
  std::unique_ptr<TierProcess> tier_;
  // Set before SetUp: the tiers serve the statement-at-a-time operations
  // of older clients (--raw-statements).
  bool rawStatements_ = false;
};

// The tests of the statement-at-a-time operations, which only a tier
// started with --raw-statements serves.
class RawStatementTierTest : public RemoteTierTest {
 protected:
  RawStatementTierTest() { rawStatements_ = true; }
};

}  // namespace tq::test
