#pragma once
// The run record read back (轉檔紀錄): every run, preview and undo of a
// class, newest first, and before them the classes at work now, which have
// no record yet (a class's row is written when it ends): those whose named
// lock is held (MariaDB) or whose remote client holds a live lease. On
// SQLite a direct run holds its class in its own uncommitted transaction,
// which no other clerk sees until it ends.
#include <optional>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/named_read.h"
#include "feerun/run_report.h"

namespace tq {

class DataAccess;

// Which rows: each empty field takes every value.
struct RunHistoryFilter {
  std::string branch{};
  std::string feeYm{};  // stored, 200505
  std::string classNo{};
};

// How a row of the history ended; in progress for a class at work now.
inline constexpr std::string_view kOutcomeInProgress = "IN_PROGRESS";

struct RunHistoryEntry {
  std::string runId;
  std::string kind;  // RUN, PREVIEW, UNDO, UNDO_PREVIEW; empty for a class at work
  std::string userId;
  std::string computer;
  long long processId = 0;
  long long startedAt = 0;  // seconds since 1970
  long long endedAt = 0;    // 0 while in progress
  std::string branch;
  std::string classNo;
  std::string feeYmText;  // as typed
  std::string feeYm;      // as stored
  std::string addFeeKind;
  std::string delFeeKind;
  std::string priceMark;
  std::string studNo;
  std::string outcome;  // DONE, FAILED, REFUSED, IN_PROGRESS
  std::string failedStep;
  std::string reason;
  std::string holder;  // who holds a class at work
  std::optional<MonthFigures> before;
  std::optional<MonthFigures> after;
};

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

// The classes at work, then the record newest first. A database that has
// neither table yet has no history. Throws DbError.
std::vector<RunHistoryEntry> ReadRunHistory(DataAccess& data, const RunHistoryFilter& filter);

}  // namespace tq
