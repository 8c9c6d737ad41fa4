#pragma once
// A branch that works through the remote tier: a real database (a SQLite
// file or a database on the test MariaDB server) with the fee tables, a
// real tq-remote-tier in front of it, and clients in the remote mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/data_access.h"
#include "data/program_context.h"
#include "feerun/fee_run_fixture.h"  // TQ_ON_BOTH_DATABASES
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"
#include "tier_process.h"

namespace tq::test {

// The installation's signing file: weights with Chinese characters, a key.
inline const std::string kTierWeights = "學費Weights-0123";
inline const std::string kTierKey = "key-7";

// One clerk's program in the remote mode, signing as its signing file says.
struct RemoteClient {
  RemoteClient(const std::string& address, const std::string& weights = kTierWeights,
               const std::string& key = kTierKey);
  ProgramContext context;
  RecordingHost host;
  DataAccess data{context, host};
};

class RemoteTierTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override;

  // A signing file in the folder, in Big5; a key line only when `key` is
  // not empty.
  std::string SigningFile(const std::string& weights = kTierWeights, const std::string& key = kTierKey);
  TierLaunch Launch(std::vector<std::string> more = {}, const std::string& weights = kTierWeights,
                    const std::string& key = kTierKey);
  std::unique_ptr<TierProcess> StartTier(std::vector<std::string> more = {});

  // A program folder whose connect.TXT names the address, with its
  // ../Report/Enc.rpt; its path, ending in "/".
  std::string ClientFolder(const std::string& address, const std::string& weights = kTierWeights,
                           const std::string& key = kTierKey, const std::string& name = "app");

  Connection& Admin() { return db_->Admin(); }
  std::string Scalar(const std::string& query);

  TempFolder folder_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TierProcess> tier_;

 private:
  int files_ = 0;
};

}  // namespace tq::test
