#pragma once
// The remote mode's classes: each runs at the tier, next to the database,
// in one signed request, through the same class loop as a direct run (its
// transaction, run lock, retries after a conflict and figures); a dry run
// sends its classes in one request, which the tier runs in one transaction
// and rolls back. A lost reply is asked again with the same request ID, so
// it is answered with the first outcome and never run twice; a request the
// tier is still at work on is asked again until it is answered. Between
// classes the client pauses as long as the class's run would have paused in
// a direct run; the tier never sleeps inside a transaction.
#include <optional>
#include <string>
#include <vector>

#include "feerun/class_loop.h"

namespace tq {

class ClassesAtTier {
 public:
  ClassesAtTier(DataAccess& data, const FeeRunRequest& shared, const std::vector<std::string>& classNos,
                ClassLoopObserver& observer, const ClassLoopSettings& settings);

  // The class's report, as its run at the tier made it: from its own
  // request, or for a dry run from the one request for every class, made
  // when its first class is asked for.
  ClassReport Run(const FeeRunRequest& request, const ClassPosition& at);

  // True once the tier could not be reached or did not answer a class's
  // request even when asked again: the classes still to come fail at once.
  bool Lost(const ClassRunOutcome&) const { return lost_; }

 private:
  // The tier's answer to the class's request (whatever the tier was asked
  // before), or the class's failure.
  ClassReport AskForClass(const FeeRunRequest& request, const ClassPosition& at);
  ClassReport AskForDryRun(const FeeRunRequest& request, const ClassPosition& at);

  DataAccess& data_;
  const FeeRunRequest& shared_;
  const std::vector<std::string>& classNos_;
  ClassLoopObserver& observer_;
  const ClassLoopSettings& settings_;
  bool lost_ = false;
  std::optional<std::vector<ClassReport>> dryRunReports_;
};

}  // namespace tq
