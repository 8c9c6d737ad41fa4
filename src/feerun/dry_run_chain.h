#pragma once
// A dry run is one transaction over all its classes, rolled back when the
// run ends, and each class a savepoint in it. A class that is done keeps
// what it wrote for the classes after it, as a real run's classes find what
// the classes before them committed: a prepayment that the first class of
// its class prefix offsets is not offset again by the next one. A class that
// fails is rolled back to where it began, as a real run rolls it back.
#include "data/connection.h"

namespace tq {

class DryRunChain {
 public:
  explicit DryRunChain(Connection& connection) : connection_(connection) {}
  ~DryRunChain() { End(); }
  DryRunChain(const DryRunChain&) = delete;
  DryRunChain& operator=(const DryRunChain&) = delete;

  // Whether the run's transaction is open. The loop calls BeforeOpen,
  // begins the transaction as it begins a class's transaction (waiting for
  // another writer of a SQLite file) and then tells the chain.
  bool Open() const { return open_; }
  // On MariaDB the run's transaction reads, statement by statement, what
  // other runs have committed meanwhile (READ COMMITTED), as each class's
  // own transaction of a real run does when it starts, rather than the
  // database as it stood at the first class: a class that another clerk ran
  // in the meantime is counted and run as it now stands. Raises DbError.
  void BeforeOpen();
  void Opened() { open_ = true; }

  // Rolls back everything the dry run wrote; a class after this opens a
  // new transaction.
  void End() noexcept;

 private:
  friend class ChainedClass;
  Connection& connection_;
  bool open_ = false;
};

// One class of a dry run: its savepoint in the open chain.
class ChainedClass {
 public:
  // Sets the savepoint; raises DbError.
  explicit ChainedClass(DryRunChain& chain);
  // Unless kept, back to the savepoint. Where the database has already
  // rolled back the whole transaction (a deadlock does, on MariaDB) there
  // is no savepoint left, and the chain ends.
  ~ChainedClass();
  ChainedClass(const ChainedClass&) = delete;
  ChainedClass& operator=(const ChainedClass&) = delete;

  // The class is done: what it wrote stays for the classes after it.
  // Raises DbError.
  void Keep();

 private:
  DryRunChain& chain_;
  bool kept_ = false;
};

}  // namespace tq
