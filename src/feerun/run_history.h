#pragma once
// The run record read back (轉檔紀錄): every run, preview and undo of a
// class, newest first, and before them the classes at work now, which have
// no record yet (a class's row is written when it ends): those whose named
// lock is held (MariaDB) or whose remote client holds a live lease. On
// SQLite a direct run holds its class in its own uncommitted transaction,
// which no other clerk sees until it ends.
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/named_read.h"
#include "feerun/run_report.h"

namespace tq {

class DataAccess;

// Which rows: each empty field takes every value. The branch, month and
// class choose the rows the database sends; the rest choose whole runs.
struct RunHistoryFilter {
  std::string branch{};
  std::string feeYm{};  // stored, 200505
  std::string classNo{};
  std::string userId{};
  std::string kind{};    // RUN, PREVIEW, UNDO, UNDO_PREVIEW
  long long since = 0;   // runs started at or after, seconds since 1970; 0: no bound
  long long until = 0;   // runs started before; 0: no bound
  bool previews = true;  // with no kind asked, previews (試算) and undo previews too
};

// How a row of the history ended; in progress for a class at work now.
inline constexpr std::string_view kOutcomeInProgress = "IN_PROGRESS";

struct RunHistoryEntry {
  long long recordNo = 0;  // 0 for a class at work
  std::string runId;
  std::string kind;  // RUN, PREVIEW, UNDO, UNDO_PREVIEW; empty for a class at work
  std::string userId;
  std::string computer;
  long long processId = 0;
  long long startedAt = 0;  // seconds since 1970
  long long endedAt = 0;    // 0 while in progress or not run
  std::string branch;
  std::string classNo;
  std::string feeYmText;  // as typed, in its shown form: 94/05
  std::string feeYm;      // as stored: 200505
  std::string addFeeKind;
  std::string delFeeKind;
  std::string priceMark;
  std::string studNo;
  std::string outcome;  // DONE, FAILED, REFUSED, NOT_RUN, STOPPED, UNCONFIRMED, IN_PROGRESS
  std::string failedStep;
  std::string reason;
  std::string holder;  // who holds a class at work
  std::optional<MonthFigures> before;
  std::optional<MonthFigures> after;
};

// One run as the record tells it: its classes in the order they were
// ticked, each in its latest state.
struct RecordedRun {
  std::string runId;  // empty for a class at work
  std::string kind;
  std::string userId;
  std::string computer;
  std::string branch;
  std::string feeYmText;
  std::string feeYm;
  long long startedAt = 0;
  long long endedAt = 0;
  // DONE when every class is done; else the gravest of its classes':
  // UNCONFIRMED, FAILED, REFUSED, STOPPED, NOT_RUN; IN_PROGRESS at work.
  std::string outcome;
  int done = 0;  // classes done of its classes
  std::vector<RunHistoryEntry> classes;
};

// The runs of entries as ReadRunHistory orders them.
std::vector<RecordedRun> GroupRuns(const std::vector<RunHistoryEntry>& entries);

// A date typed for a filter, as local midnight in seconds since 1970:
// 2005-05-01 or 20050501, 94/05/01 or 940501 (ROC). nullopt for a text that is none.
std::optional<long long> RecordDateStart(std::string_view typed);

std::string RunHistoryQuery(const RunHistoryFilter& filter);
// The classes held now: `namedLocks` asks the named locks (a direct
// connection to MariaDB), and `databaseNow` is how the database tells the
// time (empty: the remote mode, whose leases are compared with this
// computer's clock).
std::string ClassesAtWorkQuery(const RunHistoryFilter& filter, bool namedLocks, const std::string& databaseNow);
// The same by name, as the remote mode asks the tier for them; the tier
// asks its database's named locks and clock (`dialect`).
NamedRead RunHistoryRead(const RunHistoryFilter& filter);
NamedRead ClassesAtWorkRead(const RunHistoryFilter& filter, std::optional<SqlDialect> dialect);

// The classes at work, then the runs newest first, each run's classes in
// the order they were ticked and each in its latest state (a row written
// at the start as not run, then the row of how it ended). A database that
// has neither table yet has no history. Throws DbError.
std::vector<RunHistoryEntry> ReadRunHistory(DataAccess& data, const RunHistoryFilter& filter);

}  // namespace tq
