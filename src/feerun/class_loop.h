#pragma once
// The run of the ticked classes, shared by the screen and the batch. Each
// class is all or nothing: in the direct mode its statements are one
// transaction, committed when the class is done and rolled back on any
// failure, so a class that fails or a process that dies leaves the class's
// rows as they were. One run at a time per branch, class and fee month: a
// class that another run is carrying out is refused before anything is
// written. Whatever one class meets, the others still run; the outcomes
// say which failed and why.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feerun/fee_run_request.h"
#include "feerun/run_class_fee_transfer.h"
#include "feerun/run_record.h"
#include "feerun/run_report.h"

namespace tq {

class Connection;
class DataAccess;

// One class's run, as the loop calls it; the tests put their own in.
using ClassRunner = std::function<ClassRunOutcome(DataAccess&, const FeeRunRequest&)>;

// The class at work, as the n-th of all the classes asked for.
struct ClassPosition {
  int number = 0;  // from 1
  int count = 0;
  std::string classNo;
};

// What the loop tells its driver while it works.
class ClassLoopObserver {
 public:
  virtual ~ClassLoopObserver() = default;
  virtual void ClassStarting(const ClassPosition&) {}
  // The class waits for its turn, or is run again after a conflict; `why`
  // says which, in the clerk's words.
  virtual void ClassWaiting(const ClassPosition&, std::string_view /*why*/) {}
  virtual void ClassEnded(const ClassPosition&, const ClassRunOutcome&) {}
  // Asked before each class: true when the clerk (停止) or the operator (a
  // signal) has asked the run to stop. The class at work is finished first;
  // the classes after it are not run.
  virtual bool StopRequested() { return false; }
};

// What each class's run does.
enum class ClassWork {
  FeeRun,  // the month's fee run
  Undo,    // the undo of the month (撤銷轉檔)
};

// What a class's own transaction records beside its rows, and finds
// recorded by an earlier run: the tier keeps the outcome of each request, so
// that a request asked again after a lost reply is answered with the first
// outcome and never runs twice. Only the direct form of a class's unit of
// work asks it.
class ClassRunRecord {
 public:
  virtual ~ClassRunRecord() = default;
  // Inside the class's unit of work, once the class is claimed: the report
  // an earlier run of the same request recorded, if any. Throws DbError.
  virtual std::optional<ClassReport> Earlier(Connection& connection) = 0;
  // Inside the unit of work, just before it commits. Throws DbError.
  virtual void Keep(Connection& connection, const ClassReport& report) = 0;
  // A class not done whose outcome is not this sending's to put on the run
  // record: an earlier sending of the request recorded it, or one is at
  // work on it now and the client asks again.
  virtual bool LeavesRecordToAnother(const ClassReport& report) const = 0;
};

struct ClassLoopSettings {
  ClassWork work = ClassWork::FeeRun;
  // The fee run; empty: RunClassFeeTransfer on the system clock. Before it
  // the loop keeps the prepayments the class will offset, for an undo.
  ClassRunner runClass;
  // How long a class waits for its turn while other clerks' classes run:
  // on SQLite while another run writes the file; on MariaDB while another
  // class of the branch holds the branch claim, or while the server runs as
  // many classes as it takes at once. Long enough for them to finish.
  std::chrono::milliseconds writerWait = std::chrono::minutes(10);
  // A class rolled back by a deadlock, a lock wait or a cluster conflict
  // (another program's writes, another node's) is run again after a pause
  // of chance that grows from try to try, for this long in all; none: as
  // connect.TXT says (ConflictWait=SECONDS), else 60 s.
  std::optional<std::chrono::milliseconds> conflictWait{};
  // How many classes run at once on one MariaDB server, every clerk's and
  // tier's together (data/class_admission.h); none: as connect.TXT says
  // (ClassesAtOnce=N), else 16; 0: no cap.
  std::optional<int> classesAtOnce{};
  // Every class runs and is counted as a real run would, and the whole run
  // is undone when it ends, so that the database ends as it began. Its
  // classes share one transaction, each class a savepoint in it, so that
  // each class finds what the classes before it wrote, as in a real run.
  bool dryRun = false;
  // False: the pauses between the statements only let events through (a
  // preview, which writes nothing to pace, needs none; nor the batch with
  // --no-pause). In the remote mode a paced run sends its classes to the
  // tier one at a time and pauses between them; an unpaced run sends them
  // all in one request.
  bool paced = true;
  // The tier's record of its requests; none elsewhere.
  ClassRunRecord* record = nullptr;
  // Who runs the classes, as a refused clerk reads it and as the run record
  // keeps it; none: this program. The tier names the clerk whose request it
  // runs.
  std::string holder{};
  std::optional<RunIdentity> runBy{};
  // The program's own tables are known to be there (the tier makes them
  // once): no class looks for them again.
  bool programTablesMade = false;
};

// Runs the classes in the order given, each with the options of `shared`
// (its ClassNo is set per class), and counts what each wrote. A class that
// fails shows the SQL error box when the database raised, and the loop
// goes on with the next; once the connection is lost, the classes still to
// come fail at once with the same reason. Every class that runs is on
// record (feerun/run_record.h); a run the observer stops lists the classes
// after the one at work as not run. In the remote mode the classes run at
// the tier, this same way and on record there (feerun/remote_class_route.h).
RunReport RunClasses(DataAccess& data, const FeeRunRequest& shared, const std::vector<std::string>& classNos,
                     ClassLoopObserver& observer, const ClassLoopSettings& settings = {});

// A class not tried because the connection was lost at an earlier class:
// every statement would fail as the last one did.
ClassRunOutcome NotTriedAfterLostConnection(std::string classNo, const std::string& lost);

// What a connection string says of a run's waits and of the server's
// classes at once (ConflictWait=SECONDS, ClassesAtOnce=N), where `settings`
// leave them to it: connect.TXT's for a direct run, the tier's --connect
// string for the classes it runs.
ClassLoopSettings WithSiteSettings(ClassLoopSettings settings, const std::string& connectionText);

// The closing box's text naming each class not done, one line each, with
// its step and reason.
std::string FailedClassesText(const RunReport& report);

}  // namespace tq
