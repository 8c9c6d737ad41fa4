#include "feerun/run_history.h"

#include <chrono>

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

long long ThisComputersNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string RunHistoryQuery(const RunHistoryFilter& filter) {
  std::string s;
  s += "SELECT RUN_ID, RUN_KIND, USER_ID, COMPUTER, PROCESS_ID, STARTED_AT, ENDED_AT, BRANCH, CLASS_NO,";
  s += " FEE_YM_TEXT, FEE_YM, ADD_FEE_KIND, DEL_FEE_KIND, PRICE_MARK, STUD_NO, OUTCOME, FAILED_STEP, REASON";
  for (const char* suffix : {"_BEFORE", "_AFTER"}) {
    for (const std::string& column : FigureRecordColumns(suffix)) s += ", " + column;
  }
  s += " FROM TQ_RUN_RECORD";
  s += Conditions(filter);
  s += " ORDER BY STARTED_AT DESC, RECORD_NO DESC";
  return s;
}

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
  std::vector<RunHistoryEntry> entries;
  Connection* connection = data.DirectConnectionOrNull();
  if (TableThere(data, "TQ_RUN_LOCK")) {
    const std::optional<SqlDialect> dialect =
        connection != nullptr ? std::optional<SqlDialect>(connection->Dialect()) : std::nullopt;
    const long long thisComputersNow = ThisComputersNow();
    // The tier answers with its database's clock and named locks. A run at
    // work names itself in its class's transaction.
    if (connection != nullptr) ReadUncommittedNext(*connection);
    ReadQueryRows(data, ClassesAtWorkRead(filter, dialect), [&](ResultSet& rows) {
      for (; !rows.Eof(); rows.MoveNext()) {
        const long long databaseNow = Whole(rows, 7) != 0 ? Whole(rows, 7) : thisComputersNow;
        const bool liveLease = !Text(rows, 5).empty() && Whole(rows, 6) > databaseNow;
        const bool namedLockHeld = rows.Value(8).has_value();
        if (!liveLease && !namedLockHeld) continue;
        RunHistoryEntry entry;
        entry.branch = Text(rows, 0);
        entry.classNo = Text(rows, 1);
        entry.feeYm = Text(rows, 2);
        entry.feeYmText = FormatYearMonth(ToRocDate(entry.feeYm));
        entry.holder = Text(rows, 3);
        entry.startedAt = Whole(rows, 4);
        entry.outcome = std::string(kOutcomeInProgress);
        entries.push_back(std::move(entry));
      }
    });
  }
  if (!TableThere(data, "TQ_RUN_RECORD")) return entries;
  ReadQueryRows(data, RunHistoryRead(filter), [&](ResultSet& rows) {
    for (; !rows.Eof(); rows.MoveNext()) {
      RunHistoryEntry e;
      e.runId = Text(rows, 0);
      e.kind = Text(rows, 1);
      e.userId = Text(rows, 2);
      e.computer = Text(rows, 3);
      e.processId = Whole(rows, 4);
      e.startedAt = Whole(rows, 5);
      e.endedAt = Whole(rows, 6);
      e.branch = Text(rows, 7);
      e.classNo = Text(rows, 8);
      e.feeYmText = Text(rows, 9);
      e.feeYm = Text(rows, 10);
      e.addFeeKind = Text(rows, 11);
      e.delFeeKind = Text(rows, 12);
      e.priceMark = Text(rows, 13);
      e.studNo = Text(rows, 14);
      e.outcome = Text(rows, 15);
      e.failedStep = Text(rows, 16);
      e.reason = Text(rows, 17);
      e.before = Figures(rows, 18);
      e.after = Figures(rows, 18 + FigureColumns().size());
      entries.push_back(std::move(e));
    }
  });
  return entries;
}

}  // namespace tq
