#pragma once
// What the batch checks against the branch before it writes anything: a
// mistyped branch, class, fee kind or student is refused (exit status 2)
// instead of running as a class that bills nobody.
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "data/named_read.h"

namespace tq {
class DataAccess;
}

namespace tq::batch {

enum class PlanVerdict {
  Run,          // the classes below are run
  Refused,      // `message` tells why; nothing is run
  NothingOpen,  // --all on a branch whose classes are all closed; `message` says so
};

struct BatchPlan {
  PlanVerdict verdict = PlanVerdict::Run;
  std::vector<std::string> classes;  // in the order they run
  std::string message;
  // Told before a dry run's figures: the classes its month does not fit.
  std::string notice;
};

// The classes to run for the options: every open class of the branch in
// the grid's order (--all), or those named, each an open class of the
// branch; the fee kinds to add and to drop, each a fee kind of the branch;
// the student, enrolled in one of the classes at least; unless --any-month,
// the month, which must fit every class (a dry run is only told of it). Raises DbError when
// a query fails.
BatchPlan PlanBatch(DataAccess& data, const std::string& branch, const BatchOptions& options);

// The reads PlanBatch makes, so that the remote mode asks the tier for them
// with start-up's.
std::vector<NamedRead> PlanReads(const std::string& branch, const BatchOptions& options);

}  // namespace tq::batch
