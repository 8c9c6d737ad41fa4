#pragma once
// How many classes run at once on one MariaDB server. Past about sixteen a
// server spends its time on its own latches rather than on the classes, so
// every class of every clerk and tier takes one of a server's N named
// slots for as long as its transaction runs, and a class that finds them
// all taken waits its turn. A named lock belongs to one server (one node
// of a cluster), so the slots count the classes of that server, whatever
// database or program they belong to. Nothing on SQLite, whose file takes
// one writer at a time.
#include <chrono>
#include <optional>
#include <string>

#include "data/connection.h"

namespace tq {

// The slots of a server, when connect.TXT does not say otherwise
// (ClassesAtOnce=N).
inline constexpr int kDefaultClassesAtOnce = 16;
inline constexpr int kMostClassesAtOnce = 64;

// The statements, each built in one place. The take tries every slot once,
// from `first` on, in one statement, and answers the slot taken (1 to
// slots) or 0; the wait waits up to waitSeconds for the one slot given.
std::string AdmissionSlotName(int slot);
std::string AdmissionSlotTake(int slots, int first);
std::string AdmissionSlotWait(int slot, int waitSeconds);
std::string AdmissionSlotFree(int slot);

// One slot of the server, held from construction until destruction.
class AdmissionSlot {
 public:
  // Takes a free slot of `slots`, waiting until `deadline` at most; Held()
  // says whether one was taken. `waiting` is called once, before the first
  // wait, and `between` between waits (the screen's events). Throws DbError.
  template <typename Waiting, typename Between>
  AdmissionSlot(Connection& connection, int slots, std::chrono::steady_clock::time_point deadline, Waiting waiting,
                Between between)
      : connection_(connection) {
    if (connection_.Dialect() != SqlDialect::MariaDB || slots <= 0) {
      held_ = true;
      return;
    }
    bool told = false;
    while (!TryTake(slots)) {
      if (!told) waiting();
      told = true;
      if (std::chrono::steady_clock::now() >= deadline) return;
      between();
    }
  }
  ~AdmissionSlot();
  AdmissionSlot(const AdmissionSlot&) = delete;
  AdmissionSlot& operator=(const AdmissionSlot&) = delete;
  bool Held() const { return held_; }

 private:
  // One look at every slot, then a short wait for one of them.
  bool TryTake(int slots);

  Connection& connection_;
  bool held_ = false;
  int slot_ = 0;  // the named lock taken, to be freed; 0 for none
};

// The number of slots connect.TXT names (ClassesAtOnce=N, 1 to 64; 0 for no
// cap), or the default.
int ClassesAtOnceOf(const std::string& connectionText);

}  // namespace tq
