#pragma once
// One class's run for one fee month: remove what an earlier run wrote, write
// the fee lines, carry balances forward, offset prepayments and rebuild the
// month's receivable summary.
#include <optional>
#include <string>
#include <string_view>

#include "data/db_error.h"
#include "feerun/fee_run_request.h"

namespace tq {

class DataAccess;
class StampClock;

// Why a class was not claimed, when it was not: another run held it, or
// the database file stayed busy with another writer past the wait.
enum class ClaimRefusal { None, HeldByAnotherRun, WriterBusy };

// What stopped a class that was not done.
struct ClassFailure {
  std::string_view step{};         // the step it failed in, in the clerk's words; empty when none
  std::string reason{};            // why, in the clerk's words
  std::optional<DbError> error{};  // the database's error, when one was raised

  // The database raised in the step: its number and description are the reason.
  static ClassFailure Raised(std::string_view step, const DbError& error);
};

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
  // Not done, and nothing of it was tried: the connection was lost before
  // it, or the tier was never reached or ran none of it. Told as not run
  // (未處理), not as failed; the reason says why.
  bool notTried = false;

  // Each way a class ends is built here, so that every path reports it alike.
  static ClassRunOutcome Done(std::string classNo);
  static ClassRunOutcome Failed(std::string classNo, ClassFailure failure);
  static ClassRunOutcome NotTried(std::string classNo, ClassFailure failure);
  static ClassRunOutcome Unconfirmed(std::string classNo, ClassFailure failure);
};

// The reason a class gives when the database raised.
std::string DbErrorReason(const DbError& error);

// Runs every phase in order and stops at the first failed statement. Rows
// are stamped with the context's UserId and the clock's date and time.
ClassRunOutcome RunClassFeeTransfer(DataAccess& data, const FeeRunRequest& request, const StampClock& clock);
ClassRunOutcome RunClassFeeTransfer(DataAccess& data, const FeeRunRequest& request);

}  // namespace tq
