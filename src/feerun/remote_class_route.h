#pragma once
// The remote mode's classes: they run at the tier, next to the database,
// through the same class loop as a direct run (each class's transaction,
// run lock, retries after a conflict and figures). A paced run sends one
// class a request and pauses between classes as long as the class's run
// would have paused in a direct run (the tier never sleeps inside a
// transaction); an unpaced run sends its classes in one request; a dry run
// sends its classes in one request, which the tier runs in one transaction
// and rolls back. A lost reply is asked again with the same request ID, so
// it is answered with the first outcome and never run twice, for as long as
// a tier's restart takes; a request the tier is still at work on is asked
// again until it is answered. A class whose outcome could still not be
// learnt is told as not known (結果未確認), never as failed, and its
// request is kept for the next run to ask about (feerun/unconfirmed_requests.h).
// The run's first request carries every ticked class, which the tier puts
// on the run's record as not run yet before its first class, as a direct
// run does; a stop puts the classes it left there as stopped.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "feerun/class_loop.h"
#include "feerun/class_request.h"

namespace tq {

class ClassesAtTier {
 public:
  // `run`: the clerk's run, which the tier puts on record as its own.
  ClassesAtTier(DataAccess& data, const FeeRunRequest& shared, const std::vector<std::string>& classNos,
                ClassLoopObserver& observer, const ClassLoopSettings& settings, RunIdentity run);

  // The class's report, as its run at the tier made it: from the answer to
  // the request that held it, asked for when the class's turn comes.
  ClassReport Run(const FeeRunRequest& request, const ClassPosition& at);

  // True once the tier could not be reached or did not answer even when
  // asked again: the classes still to come fail at once.
  bool Lost(const ClassRunOutcome&) const { return lost_; }

  // True when the tier has already run the class at this position, from
  // 1, in an earlier request: a stop cannot keep it from being done.
  bool Answered(int number) const { return answered_.count(number) > 0; }

  // The classes a stop left, on the run's record at the tier as stopped,
  // in one request. A tier of an earlier version, or one out of reach,
  // leaves them as its record had them (not run yet, or not at all); the
  // run's outcome tells them as stopped whatever the tier answers.
  void RecordStopped(const std::vector<std::string>& classNos);

 private:
  // A request of this run for the classes given, with a new ID.
  ClassRequest RequestFor(std::vector<std::string> classNos) const;

  // Asks the tier for the classes from this one on (this one alone when
  // paced) and keeps their reports, or the reason they failed.
  void Ask(const ClassPosition& at);

  DataAccess& data_;
  const FeeRunRequest& shared_;
  const std::vector<std::string>& classNos_;
  ClassLoopObserver& observer_;
  const ClassLoopSettings& settings_;
  const RunIdentity run_;
  bool lost_ = false;
  // The outcomes of earlier runs' unconfirmed requests are asked for once,
  // before this run's first request.
  bool earlierAsked_ = false;
  // The tier has answered a request of this run, which put every ticked
  // class on its record: the requests after it carry them no more.
  bool tickedOnRecord_ = false;
  // The answered classes by their position, from 1, with their pauses.
  std::map<int, std::pair<ClassReport, int>> answered_;
};

}  // namespace tq
