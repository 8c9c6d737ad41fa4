#pragma once
// Carrying out the run's statements: the first statement that fails stops
// the class, and a deletion or reset is repeated until its count finds
// nothing left, but not for ever.
#include <stdexcept>
#include <string>
#include <string_view>

namespace tq {

class DataAccess;

// Raised inside a class's run when a statement was not carried out (the
// remote tier refused it, after its boxes were shown) or a repeated step
// never cleared; the run turns it into its outcome.
class ClassRunStopped : public std::runtime_error {
 public:
  explicit ClassRunStopped(const std::string& reason) : std::runtime_error(reason) {}
};

// The text by which a refused statement stops the class.
inline constexpr std::string_view kStatementRefused = "執行失敗！";

// A repeated step gives up after this many repeats.
inline constexpr int kMaxClearRepeats = 50;

// Executes the statement; a statement the remote tier did not carry out
// stops the class. A database error passes through as DbError.
void ExecuteOrStop(DataAccess& data, const std::string& statement);

// A count query's result as a number; an empty text reads as 0.
long long QueryCount(DataAccess& data, const std::string& countQuery);

// How a repeated step lets the screen breathe: after the first execution
// (events pumped or not, then a pause), and on every repeat (100 ms, before
// or after the events are pumped).
struct ClearPacing {
  bool pumpAfterFirst = true;
  int firstPause = 0;
  bool pauseBeforePumpOnRepeat = false;
};

inline constexpr int kRepeatPause = 100;

// Executes the statement, then counts what it should have changed; while
// the count finds rows, executes it again. After kMaxClearRepeats repeats
// that still leave rows, the class stops with a reason naming `what`.
void ExecuteUntilClear(DataAccess& data, const std::string& statement, const std::string& countQuery,
                       const ClearPacing& pacing, std::string_view what);

}  // namespace tq
