#include "feerun/dry_run_chain.h"

namespace tq {
namespace {

// The same texts on SQLite and MariaDB.
constexpr const char* kSetSavepoint = "SAVEPOINT TQ_DRY_RUN_CLASS";
constexpr const char* kReleaseSavepoint = "RELEASE SAVEPOINT TQ_DRY_RUN_CLASS";
constexpr const char* kBackToSavepoint = "ROLLBACK TO SAVEPOINT TQ_DRY_RUN_CLASS";
constexpr const char* kReadCommitted = "SET TRANSACTION ISOLATION LEVEL READ COMMITTED";

}  // namespace

void DryRunChain::BeforeOpen() {
  // Applies to the next transaction only; SQLite has a single writer and
  // nothing to choose.
  if (connection_.Dialect() == SqlDialect::MariaDB) connection_.Execute(kReadCommitted);
}

void DryRunChain::End() noexcept {
  if (!open_) return;
  open_ = false;
  try {
    connection_.Rollback();
  } catch (...) {
    // A transaction the database has already rolled back, or a lost
    // connection: nothing is left to undo, and the class's own failure is
    // the one reported.
  }
}

ChainedClass::ChainedClass(DryRunChain& chain) : chain_(chain) { chain_.connection_.Execute(kSetSavepoint); }

ChainedClass::~ChainedClass() {
  if (kept_) return;
  try {
    chain_.connection_.Execute(kBackToSavepoint);
    chain_.connection_.Execute(kReleaseSavepoint);
  } catch (...) {
    // No savepoint left: the whole transaction is gone or in doubt, so it
    // is rolled back and the next class opens a new one.
    chain_.End();
  }
}

void ChainedClass::Keep(const FeeRunRequest& request) {
  chain_.connection_.Execute(kReleaseSavepoint);
  kept_ = true;
  for (const FeeRunRequest& kept : chain_.kept_) {
    if (kept.ClassNo == request.ClassNo) return;
  }
  chain_.kept_.push_back(request);
}

}  // namespace tq
