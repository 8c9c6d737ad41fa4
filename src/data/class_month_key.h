#pragma once
// A class's fee month in a branch: what one run at a time is kept to, what
// a class's report counts, and what the remote tier's lease is claimed on.
#include <string>

namespace tq {

struct ClassMonthKey {
  std::string branch;
  std::string classNo;
  std::string feeYm;  // stored month, 200505
};

// The remote mode's claim on a class and month: a lease the tier keeps in
// TQ_RUN_LOCK, renewed by the client's statements, freed at the class's end
// or when it runs out.
struct RunLease {
  bool granted = false;
  std::string leaseId;  // when granted
  std::string holder;   // when refused: who holds the class and month
};

}  // namespace tq
