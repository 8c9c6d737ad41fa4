/*
 * Reads the run record and the classes held now, and turns both into one history of entries, one a
 * class. ReadRunHistory leads the way: it takes the lock rows that show a live hold, then the
 * record, lets LatestByRun reduce the record to each class's last row, groups the entries with
 * GroupRuns and filters whole runs. Branch, month and class are filtered in the SQL, the rest on
 * the grouped runs. Rows are read by column position, so a query and its reader have to change
 * together. GroupRuns joins neighbours only and relies on the order LatestByRun leaves.
 */
#include "feerun/run_history.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <tuple>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/program_tables.h"
#include "data/query_rows.h"
#include "data/run_lock.h"
#include "feerun/run_record.h"
#include "feerun/run_report_text.h"

namespace tq {
namespace {

// Both queries use this, so TQ_RUN_RECORD and TQ_RUN_LOCK must name these three columns alike. The
// 1 = 1 lets every condition begin with AND, whichever of them is asked.
std::string Conditions(const RunHistoryFilter& filter) {
  std::string s = " WHERE 1 = 1";
  if (!filter.branch.empty()) s += " AND BRANCH = '" + PasteText(filter.branch) + "'";
  if (!filter.feeYm.empty()) s += " AND FEE_YM = '" + PasteText(filter.feeYm) + "'";
  if (!filter.classNo.empty()) s += " AND CLASS_NO = '" + PasteText(filter.classNo) + "'";
  return s;
}

std::string Text(ResultSet& rows, size_t column) { return TrimText(rows.Value(column).value_or("")); }
long long Whole(ResultSet& rows, size_t column) { return ReadWholeNumber(rows.Value(column).value_or("0")); }

// The figures from `first` on, when the record counted them.
std::optional<MonthFigures> Figures(ResultSet& rows, size_t first) {
  // A null in the first column means the whole group was not counted; a null further on only
  // becomes 0. The columns must follow the order of FigureColumns, as the fields are passed on
  // without names.
  if (!rows.Value(first)) return std::nullopt;
  std::vector<std::string> fields;
  for (size_t i = 0; i < FigureColumns().size(); ++i) fields.push_back(rows.Value(first + i).value_or("0"));
  return FiguresOfFields(fields);
}

bool TableThere(DataAccess& data, std::string_view table) {
  Connection* connection = data.DirectConnectionOrNull();
  // The remote mode's tier made its tables with its first lease.
  if (connection == nullptr) return true;
  return connection->Query(ProgramTableQuery(table, connection->Dialect())).Value(0).value_or("0") != "0";
}

// The typed month of a row in its one shown form: rows of earlier versions
// hold it as typed, 9405 or 94/05 alike.
std::string ShownTypedMonth(const std::string& typed, const std::string& stored) {
  const TypedMonthCheck check = CheckTypedMonth(typed);
  if (check.verdict == TypedMonthVerdict::Accepted) return check.shown;
  // A stored 200505 with nothing typed is shown as 94/05; a typed text the check does not accept
  // is shown as it stands.
  if (typed.empty() && !stored.empty()) return FormatYearMonth(ToRocDate(stored));
  return typed;
}

bool Previewed(const std::string& kind) {
  return kind == RunKindCode(RunKind::Preview) || kind == RunKindCode(RunKind::UndoPreview);
}

// A class at work has an empty kind, so asking for a kind leaves it out, while previews = false
// keeps it. It is also left out when a user is asked for. `since` is inclusive and `until`
// exclusive, so ranges that meet at midnight never share a run.
bool RunChosen(const RecordedRun& run, const RunHistoryFilter& filter) {
  const bool atWork = run.outcome == kOutcomeInProgress;
  if (!filter.kind.empty() && run.kind != filter.kind) return false;
  if (filter.kind.empty() && !filter.previews && Previewed(run.kind)) return false;
  if (!filter.userId.empty() && (atWork || run.userId != filter.userId)) return false;
  if (filter.since != 0 && run.startedAt < filter.since) return false;
  if (filter.until != 0 && run.startedAt >= filter.until) return false;
  return true;
}

// The more grave of two outcomes, for the run that holds both.
int Gravity(const std::string& code) {
  // From mildest to gravest, the index being the weight: DONE 0, NOT_RUN 1, up to UNCONFIRMED 5. A
  // code not listed weighs 6 and so is not hidden behind a known one.
  static const std::vector<std::string_view> order = {kOutcomeDone,    kOutcomeNotRun, kOutcomeStopped,
                                                      kOutcomeRefused, kOutcomeFailed, kOutcomeUnconfirmed};
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == code) return static_cast<int>(i);
  }
  return static_cast<int>(order.size());  // a code of a later version
}

// The record's rows as runs: each class in its latest row, in the order of
// its first row; the runs newest first.
std::vector<RunHistoryEntry> LatestByRun(std::vector<RunHistoryEntry> rows) {
  // A class is told by run, branch and class number. If class A has records 11 and 14 and class B
  // 12 and 13, the run keeps 14, then 13, because A's first row came before B's. Only record
  // numbers decide this, not the order in which the rows arrive.
  struct Placed {
    long long firstRecord = 0;
    size_t latest = 0;
  };
  std::map<std::tuple<std::string, std::string, std::string>, Placed> classes;
  for (size_t i = 0; i < rows.size(); ++i) {
    const RunHistoryEntry& e = rows[i];
    const auto key = std::make_tuple(e.runId, e.branch, e.classNo);
    auto [place, made] = classes.try_emplace(key, Placed{e.recordNo, i});
    if (made) continue;
    place->second.firstRecord = std::min(place->second.firstRecord, e.recordNo);
    if (e.recordNo > rows[place->second.latest].recordNo) place->second.latest = i;
  }
  struct Run {
    long long started = 0;
    long long firstRecord = 0;
    std::vector<std::pair<long long, size_t>> classes;
  };
  std::map<std::string, Run> runs;
  for (const auto& [key, place] : classes) {
    Run& run = runs[std::get<0>(key)];
    const RunHistoryEntry& e = rows[place.latest];
    // The class is added below, so empty() still marks the first one here, which sets both values
    // instead of being compared with the initial 0.
    if (run.classes.empty() || e.startedAt < run.started) run.started = e.startedAt;
    run.firstRecord = run.classes.empty() ? place.firstRecord : std::min(run.firstRecord, place.firstRecord);
    run.classes.emplace_back(place.firstRecord, place.latest);
  }
  std::vector<const Run*> ordered;
  for (auto& [id, run] : runs) {
    std::sort(run.classes.begin(), run.classes.end());
    ordered.push_back(&run);
  }
  std::sort(ordered.begin(), ordered.end(), [](const Run* a, const Run* b) {
    // Of runs started in the same second, the one recorded later comes first.
    return a->started != b->started ? a->started > b->started : a->firstRecord > b->firstRecord;
  });
  std::vector<RunHistoryEntry> entries;
  for (const Run* run : ordered) {
    for (const auto& [first, latest] : run->classes) entries.push_back(std::move(rows[latest]));
  }
  return entries;
}

long long ThisComputersNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Columns 0 to 17 are fixed; with n figures, 18 to 17 + n hold those before, the next n those
// after, and RECORD_NO is at 18 + 2n, where ReadRunHistory looks for it.
std::string RunHistoryQuery(const RunHistoryFilter& filter) {
  std::string s;
  s += "SELECT RUN_ID, RUN_KIND, USER_ID, COMPUTER, PROCESS_ID, STARTED_AT, ENDED_AT, BRANCH, CLASS_NO,";
  s += " FEE_YM_TEXT, FEE_YM, ADD_FEE_KIND, DEL_FEE_KIND, PRICE_MARK, STUD_NO, OUTCOME, FAILED_STEP, REASON";
  for (const char* suffix : {"_BEFORE", "_AFTER"}) {
    for (const std::string& column : FigureRecordColumns(suffix)) s += ", " + column;
  }
  s += ", RECORD_NO FROM TQ_RUN_RECORD";
  s += Conditions(filter);
  s += " ORDER BY STARTED_AT DESC, RECORD_NO DESC";
  return s;
}

// Columns 7 and 8 are there in every form, as 0 and NULL when no clock or named lock is asked, so
// the reader's positions hold for each dialect.
std::string ClassesAtWorkQuery(const RunHistoryFilter& filter, bool namedLocks, const std::string& databaseNow) {
  std::string s;
  s += "SELECT BRANCH, CLASS_NO, FEE_YM, HOLDER, CLAIMED_AT, LEASE_ID, LEASE_UNTIL, ";
  s += databaseNow.empty() ? std::string("0") : databaseNow;
  s += namedLocks ? ", " + NamedLockUserOfRow() : std::string(", NULL");
  s += " FROM TQ_RUN_LOCK";
  s += Conditions(filter);
  s += " ORDER BY CLAIMED_AT DESC";
  return s;
}

NamedRead RunHistoryRead(const RunHistoryFilter& filter) {
  return {"run_history", {filter.branch, filter.feeYm, filter.classNo}, RunHistoryQuery(filter)};
}

NamedRead ClassesAtWorkRead(const RunHistoryFilter& filter, std::optional<SqlDialect> dialect) {
  const bool namedLocks = dialect == SqlDialect::MariaDB;
  return {"classes_at_work", {filter.branch, filter.feeYm, filter.classNo},
          ClassesAtWorkQuery(filter, namedLocks, dialect ? DatabaseNow(*dialect) : std::string())};
}

std::vector<RunHistoryEntry> ReadRunHistory(DataAccess& data, const RunHistoryFilter& filter) {
  std::vector<RunHistoryEntry> atWork;
  std::vector<RunHistoryEntry> rows;
  Connection* connection = data.DirectConnectionOrNull();
  // The locks are read before the record: a class that ends between the two reads can then still
  // be found in the record, where the other order could miss its ending in both. If a table is not
  // there, its part stays empty.
  if (TableThere(data, "TQ_RUN_LOCK")) {
    const std::optional<SqlDialect> dialect =
        connection != nullptr ? std::optional<SqlDialect>(connection->Dialect()) : std::nullopt;
    const long long thisComputersNow = ThisComputersNow();
    // The tier answers with its database's clock and named locks. A run at
    // work names itself in its class's transaction.
    if (connection != nullptr) ReadUncommittedNext(*connection);
    ReadQueryRows(data, ClassesAtWorkRead(filter, dialect), [&](ResultSet& rows) {
      for (; !rows.Eof(); rows.MoveNext()) {
        // A 0 means the database told no time.
        const long long databaseNow = Whole(rows, 7) != 0 ? Whole(rows, 7) : thisComputersNow;
        // The end is exclusive: a lease until 1000 is live at 999 and over at 1000.
        const bool liveLease = !Text(rows, 5).empty() && Whole(rows, 6) > databaseNow;
        const bool namedLockHeld = rows.Value(8).has_value();
        // A lock row by itself does not prove that a class is at work.
        if (!liveLease && !namedLockHeld) continue;
        RunHistoryEntry entry;
        entry.branch = Text(rows, 0);
        entry.classNo = Text(rows, 1);
        entry.feeYm = Text(rows, 2);
        entry.feeYmText = FormatYearMonth(ToRocDate(entry.feeYm));
        entry.holder = Text(rows, 3);
        entry.startedAt = Whole(rows, 4);
        entry.outcome = std::string(kOutcomeInProgress);
        atWork.push_back(std::move(entry));
      }
    });
  }
  if (TableThere(data, "TQ_RUN_RECORD")) {
    ReadQueryRows(data, RunHistoryRead(filter), [&](ResultSet& found) {
      for (; !found.Eof(); found.MoveNext()) {
        RunHistoryEntry e;
        e.runId = Text(found, 0);
        e.kind = Text(found, 1);
        e.userId = Text(found, 2);
        e.computer = Text(found, 3);
        e.processId = Whole(found, 4);
        e.startedAt = Whole(found, 5);
        e.endedAt = Whole(found, 6);
        e.branch = Text(found, 7);
        e.classNo = Text(found, 8);
        e.feeYm = Text(found, 10);
        // A row without a stored month gets it from the typed one.
        if (e.feeYm.empty()) e.feeYm = ToStoredFeeYm(Text(found, 9));
        e.feeYmText = ShownTypedMonth(Text(found, 9), e.feeYm);
        e.addFeeKind = Text(found, 11);
        e.delFeeKind = Text(found, 12);
        e.priceMark = Text(found, 13);
        e.studNo = Text(found, 14);
        e.outcome = Text(found, 15);
        e.failedStep = Text(found, 16);
        e.reason = Text(found, 17);
        e.before = Figures(found, 18);
        e.after = Figures(found, 18 + FigureColumns().size());
        e.recordNo = Whole(found, 18 + 2 * FigureColumns().size());
        rows.push_back(std::move(e));
      }
    });
  }
  std::vector<RunHistoryEntry> entries;
  // Grouping comes before filtering, so a run is kept or dropped whole, by its earliest start, and
  // is not split when its classes started on both sides of a bound.
  for (const std::vector<RunHistoryEntry>& part : {atWork, LatestByRun(std::move(rows))}) {
    for (const RecordedRun& run : GroupRuns(part)) {
      if (!RunChosen(run, filter)) continue;
      entries.insert(entries.end(), run.classes.begin(), run.classes.end());
    }
  }
  return entries;
}

// A new run begins where the run id changes. Classes at work have no run id to tell them apart, so
// each makes a run of its own and takes in no entry after it. Each run returned has at least one
// class.
std::vector<RecordedRun> GroupRuns(const std::vector<RunHistoryEntry>& entries) {
  std::vector<RecordedRun> runs;
  for (const RunHistoryEntry& e : entries) {
    const bool atWork = e.outcome == kOutcomeInProgress;
    if (runs.empty() || atWork || runs.back().outcome == kOutcomeInProgress || runs.back().runId != e.runId) {
      RecordedRun run;
      run.runId = e.runId;
      run.kind = e.kind;
      run.userId = atWork ? e.holder : e.userId;
      run.computer = e.computer;
      run.branch = e.branch;
      run.feeYmText = e.feeYmText;
      run.feeYm = e.feeYm;
      run.startedAt = e.startedAt;
      run.outcome = e.outcome;
      runs.push_back(std::move(run));
    }
    RecordedRun& run = runs.back();
    // 0 stands for no time and must not win as the earliest start.
    if (e.startedAt != 0 && (run.startedAt == 0 || e.startedAt < run.startedAt)) run.startedAt = e.startedAt;
    run.endedAt = std::max(run.endedAt, e.endedAt);
    if (e.outcome == kOutcomeDone) ++run.done;
    // Classes that ended DONE, FAILED and NOT_RUN weigh 0, 4 and 1, so the run shows FAILED, with
    // `done` at 1.
    if (Gravity(e.outcome) > Gravity(run.outcome)) run.outcome = e.outcome;
    run.classes.push_back(e);
  }
  return runs;
}

std::optional<long long> RecordDateStart(std::string_view typed) {
  std::string digits;
  for (const char c : typed) {
    if (c >= '0' && c <= '9') digits += c;
    else if (c != '-' && c != '/') return std::nullopt;
  }
  // Eight digits are a year of the common era (2005-05-01, 20050501); six
  // or seven an ROC date (94/05/01, 1140301).
  const bool iso = digits.size() == 8;
  // A dash belongs to the eight-digit form alone: 94-05-01 is refused, 2005/05/01 passes. Month
  // and day need two digits each, so 94/5/1, with four digits in all, is refused. The length check
  // also keeps substr and stoi below from an empty or too short text.
  if (!iso && (typed.find('-') != std::string_view::npos || (digits.size() != 6 && digits.size() != 7))) {
    return std::nullopt;
  }
  // ROC years: 94 is 2005.
  const int year = std::stoi(digits.substr(0, digits.size() - 4)) + (iso ? 0 : 1911);
  const int month = std::stoi(digits.substr(digits.size() - 4, 2));
  const int day = std::stoi(digits.substr(digits.size() - 2));
  if (year < 1912 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  // Leaves it to the library whether daylight saving holds on that day; a fixed value could put
  // midnight an hour off.
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  // mktime moves 02-31 to March: such a date is none.
  if (at == static_cast<std::time_t>(-1) || local.tm_mday != day || local.tm_mon != month - 1) return std::nullopt;
  return static_cast<long long>(at);
}

}  // namespace tq
