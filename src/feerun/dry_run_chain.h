#pragma once
// A dry run is one transaction over all its classes, rolled back when the
// run ends, and each class a savepoint in it. A class that is done keeps
// what it wrote for the classes after it, as a real run's classes find what
// the classes before them committed: a prepayment that the first class of
// its class prefix offsets is not offset again by the next one. A class that
// fails is rolled back to where it began, as a real run rolls it back.
#include <vector>

#include "data/connection.h"
#include "feerun/fee_run_request.h"

namespace tq {

class DryRunChain {
 public:
  explicit DryRunChain(Connection& connection) : connection_(connection) {}
  ~DryRunChain() { End(); }
  DryRunChain(const DryRunChain&) = delete;
  DryRunChain& operator=(const DryRunChain&) = delete;

  // Whether the run's transaction is open. The class that finds it closed
  // calls BeforeOpen, begins the transaction as a class's transaction of a
  // real run begins (waiting for another writer of a SQLite file) and then
  // tells the chain.
  bool IsOpen() const { return open_; }
  // On MariaDB the run's transaction reads, statement by statement, what
  // other runs have committed meanwhile (READ COMMITTED), as each class's
  // own transaction of a real run does when it starts, rather than the
  // database as it stood at the first class: a class that another clerk ran
  // in the meantime is counted and run as it now stands. Raises DbError.
  void BeforeOpen();
  void Opened() { open_ = true; }

  // The classes kept so far, in their order. When the database has rolled
  // back the whole transaction (a deadlock or a cluster's conflict does, on
  // MariaDB), what they wrote is gone: the transaction that takes its place
  // runs them again first, so that the classes after them find what a real
  // run's classes would.
  const std::vector<FeeRunRequest>& KeptClasses() const { return kept_; }
  bool LostKeptClasses() const { return !open_ && !kept_.empty(); }

  // Rolls back everything the dry run wrote; a class after this opens a
  // new transaction.
  void End() noexcept;

 private:
  friend class ChainedClass;
  Connection& connection_;
  bool open_ = false;
  std::vector<FeeRunRequest> kept_;
};

// One class of a dry run: its savepoint in the open chain.
class ChainedClass {
 public:
  // Sets the savepoint; raises DbError.
  explicit ChainedClass(DryRunChain& chain);
  // Unless kept, back to the savepoint. Where the database has already
  // rolled back the whole transaction there is no savepoint left, and the
  // chain ends.
  ~ChainedClass();
  ChainedClass(const ChainedClass&) = delete;
  ChainedClass& operator=(const ChainedClass&) = delete;

  // The class is done: what it wrote stays for the classes after it; a
  // class run again after the chain was lost is kept once. Raises DbError.
  void Keep(const FeeRunRequest& request);

 private:
  DryRunChain& chain_;
  bool kept_ = false;
};

}  // namespace tq
