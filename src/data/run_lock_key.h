#pragma once
// The one run at a time per branch, class and fee month: what names the
// claim, and what the remote tier answers when a client asks for it.
#include <string>

namespace tq {

struct RunLockKey {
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
