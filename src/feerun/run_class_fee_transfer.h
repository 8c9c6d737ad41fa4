#pragma once
// One class's run for one fee month: remove what an earlier run wrote, write
// the fee lines, carry balances forward, offset prepayments and rebuild the
// month's receivable summary.
#include <optional>
#include <string>

#include "data/db_error.h"
#include "feerun/fee_run_request.h"

namespace tq {

class DataAccess;
class StampClock;

// Why a class was not claimed, when it was not: another run held it, or
// the database file stayed busy with another writer past the wait.
enum class ClaimRefusal { None, HeldByAnotherRun, WriterBusy };

struct ClassRunOutcome {
  std::string classNo{};
  bool done = false;
  std::string failedStep{};        // the step's name in the clerk's words, when not done
  std::string reason{};            // why, in the clerk's words
  std::optional<DbError> error{};  // the database's error, when one was raised
  // Another run held the class and month, or the database file stayed
  // busy: nothing was tried.
  ClaimRefusal refusal = ClaimRefusal::None;
  // Who held it, as its run-lock row names the run, when another run did.
  std::string heldBy{};
  // The remote mode: the tier may or may not have run the class, and could
  // not be asked in time (the reply lost, the tier gone). Neither done nor
  // failed; the reason says where its outcome will show.
  bool unconfirmed = false;
};

// The reason a class gives when the database raised.
std::string DbErrorReason(const DbError& error);

// Runs every phase in order and stops at the first failed statement. Rows
// are stamped with the context's UserId and the clock's date and time.
ClassRunOutcome RunClassFeeTransfer(DataAccess& data, const FeeRunRequest& request, const StampClock& clock);
ClassRunOutcome RunClassFeeTransfer(DataAccess& data, const FeeRunRequest& request);

}  // namespace tq
