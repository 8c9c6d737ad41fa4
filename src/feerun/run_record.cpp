/*
 * Creates and fills TQ_RUN_RECORD, the history of what happened to each class of a run.
 * RecordColumns is the one list that both the table's creation and its inserts follow, and
 * RowValues must give its values in that same order. RunRecorder writes a run's rows as it goes:
 * RecordStart first, then one call for each class that ends, and RecordStopped for those left
 * over. When the rows are to wait for the run's end they gather in kept_ until WriteKept.
 * RunClassesInserts builds the same kind of rows as statements for a caller that executes them
 * itself.
 */
#include "feerun/run_record.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "common/text_helpers.h"
#include "common/utf8_text.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/run_lock.h"
#include "data/sql_error_box.h"
#include "data/request_auth.h"
#include "feerun/fee_months.h"
#include "feerun/run_kept_rows.h"
#include "feerun/run_prepayments.h"
#include "feerun/run_report_text.h"

namespace tq {
namespace {

enum class ColumnForm { Text, Whole, Amount };

// One column of the record: its form chooses the SQL type, and its width serves both the VARCHAR
// length and the cut RowValues makes.
struct RecordColumn {
  std::string name;
  ColumnForm form;
  int width = 0;  // texts: at most this many characters
};

// The columns after RECORD_NO, in the order the insert writes them.
const std::vector<RecordColumn>& RecordColumns() {
  // Built once, at the first call. RowValues takes the widths by position, 0 for RUN_ID to 17 for
  // REASON, so a column added or moved among these needs the same change there.
  static const std::vector<RecordColumn> columns = [] {
    std::vector<RecordColumn> c = {
        {"RUN_ID", ColumnForm::Text, 40},         {"RUN_KIND", ColumnForm::Text, 12},
        {"USER_ID", ColumnForm::Text, 20},        {"COMPUTER", ColumnForm::Text, 100},
        {"PROCESS_ID", ColumnForm::Whole},        {"STARTED_AT", ColumnForm::Whole},
        {"ENDED_AT", ColumnForm::Whole},          {"BRANCH", ColumnForm::Text, 10},
        {"CLASS_NO", ColumnForm::Text, 20},       {"FEE_YM_TEXT", ColumnForm::Text, 10},
        {"FEE_YM", ColumnForm::Text, 8},          {"ADD_FEE_KIND", ColumnForm::Text, 500},
        {"DEL_FEE_KIND", ColumnForm::Text, 500},  {"PRICE_MARK", ColumnForm::Text, 10},
        {"STUD_NO", ColumnForm::Text, 20},        {"OUTCOME", ColumnForm::Text, 20},
        {"FAILED_STEP", ColumnForm::Text, 100},   {"REASON", ColumnForm::Text, 1000},
    };
    // All the _BEFORE figures come first, then all the _AFTER ones, the order in which RowValues
    // appends them.
    for (const char* suffix : {"_BEFORE", "_AFTER"}) {
      const std::vector<std::string> names = FigureRecordColumns(suffix);
      for (size_t i = 0; i < names.size(); ++i) {
        c.push_back({names[i], FigureColumns()[i].amount ? ColumnForm::Amount : ColumnForm::Whole});
      }
    }
    return c;
  }();
  return columns;
}

std::string ColumnType(const RecordColumn& column, SqlDialect dialect) {
  switch (column.form) {
    case ColumnForm::Text: return "VARCHAR(" + std::to_string(column.width) + ")";
    case ColumnForm::Whole: return "BIGINT";
    case ColumnForm::Amount: return dialect == SqlDialect::MariaDB ? "DECIMAL(18,4)" : "NUMERIC";
  }
  return "";
}

// studentsBilled gives STUDENTS_BILLED.
std::string UpperWords(std::string_view key) {
  std::string s;
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') {
      s += '_';
      s += c;
    } else {
      s += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  return s;
}

// The text is cut before PasteText sees it, so the width counts the text's own characters and the
// cut cannot fall within what PasteText makes of them.
std::string Quoted(std::string_view text, int width) { return "'" + PasteText(LeftChars(text, width)) + "'"; }

// Whole seconds since the start of 1970 in UTC, with fractions dropped; STARTED_AT and ENDED_AT
// hold this number.
long long Seconds(RecordClock::time_point at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// At most this many classes an insert, to keep a statement well under
// what a server takes in one packet.
constexpr size_t kRowsAnInsert = 200;

std::string ComputerName() {
  char host[256] = {};
  // The buffer starts as zeros and its last byte is held back, so a name that fills it is still
  // terminated. A failed call gives an empty name, and the run goes on.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return host;
}

}  // namespace

// RunKindWord reads these same codes back, so the two change together. UNDO_PREVIEW fills the 12
// characters of RUN_KIND exactly; a longer code would be cut when written.
std::string_view RunKindCode(RunKind kind) {
  switch (kind) {
    case RunKind::Run: return "RUN";
    case RunKind::Preview: return "PREVIEW";
    case RunKind::Undo: return "UNDO";
    case RunKind::UndoPreview: return "UNDO_PREVIEW";
  }
  return "";
}

std::string OutcomeCodeWord(std::string_view code) {
  if (code == kOutcomeDone) return "完成";
  if (code == kOutcomeFailed) return "失敗";
  if (code == kOutcomeRefused) return "拒絕";
  if (code == kOutcomeNotRun) return "未處理";
  if (code == kOutcomeStopped) return "已停止";
  if (code == kOutcomeUnconfirmed) return std::string(kUnconfirmedWord);
  return std::string(code);
}

std::string OutcomeCodeText(std::string_view code) {
  const std::string word = OutcomeCodeWord(code);
  // An unknown code comes back from OutcomeCodeWord unchanged and is then shown once, not twice.
  return word == code ? word : std::string(code) + " " + word;
}

std::string_view ClassOutcomeCode(const ClassReport& report) {
  // The order of these tests decides: a class the stop left is STOPPED whatever its outcome holds,
  // and an unconfirmed one is never told as done. A class neither done nor left untried is REFUSED
  // when a refusal is set, and FAILED otherwise.
  if (report.notRun) return kOutcomeStopped;
  if (report.outcome.unconfirmed) return kOutcomeUnconfirmed;
  if (report.outcome.done) return kOutcomeDone;
  if (report.outcome.notTried) return kOutcomeNotRun;
  return report.outcome.refusal != ClaimRefusal::None ? kOutcomeRefused : kOutcomeFailed;
}

std::string RunKindWord(std::string_view code) {
  if (code == "RUN") return "轉檔";
  if (code == "PREVIEW") return "試算";
  if (code == "UNDO") return "撤銷";
  if (code == "UNDO_PREVIEW") return "撤銷試算";
  return std::string(code);
}

// To be called once for a run: every call makes a new id, and the id is what ties the run's rows
// together.
RunIdentity NewRunIdentity(const ProgramContext& context, RunKind kind) {
  return {.runId = NewRequestId(),
          .kind = kind,
          .userId = context.UserId,
          .computer = ComputerName(),
          .processId = static_cast<long long>(getpid())};
}

std::vector<std::string> FigureRecordColumns(std::string_view suffix) {
  std::vector<std::string> names;
  // The suffix brings its own underscore: studentsBilled with _BEFORE gives
  // STUDENTS_BILLED_BEFORE.
  for (const FigureColumn& column : FigureColumns()) names.push_back(UpperWords(column.key) + std::string(suffix));
  return names;
}

std::string RunRecordTableCreation(SqlDialect dialect) {
  const bool mariaDb = dialect == SqlDialect::MariaDB;
  std::string s = "CREATE TABLE IF NOT EXISTS TQ_RUN_RECORD (";
  s += mariaDb ? "RECORD_NO BIGINT NOT NULL AUTO_INCREMENT" : "RECORD_NO INTEGER PRIMARY KEY AUTOINCREMENT";
  // Every column but the key may be NULL, as a class not yet run has no end time and no figures.
  for (const RecordColumn& column : RecordColumns()) {
    s += ", " + column.name + " " + ColumnType(column, dialect) + " NULL";
  }
  if (mariaDb) s += ", PRIMARY KEY (RECORD_NO)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin";
  else s += ")";
  return s;
}

const ProgramTable kRunRecordTable{
    .name = "TQ_RUN_RECORD", .purpose = "轉檔紀錄", .rights = "SELECT, INSERT", .creation = RunRecordTableCreation};

// To be called before a unit of work begins, because MariaDB commits the open transaction when it
// meets a CREATE TABLE.
void EnsureRunTables(Connection& connection) {
  EnsureRunLockTable(connection);
  EnsureProgramTable(connection, kRunRecordTable);
  EnsureProgramTable(connection, kRunPrepaymentTable);
  EnsureProgramTable(connection, kRunKeptRowTable);
}

namespace {

// The values of one row, in the order of RecordColumns.
std::string RowValues(const ClassRecordRow& row) {
  const std::vector<RecordColumn>& columns = RecordColumns();
  const FeeRunRequest& r = row.request;
  const ClassRunOutcome& outcome = row.report.outcome;
  // A missing end time alone makes the row NOT_RUN, whatever the report says. A stopped class does
  // have an end time, but it does not count as ended below, so its step and reason stay empty and
  // its figures NULL.
  const bool notRunYet = !row.ended;
  const bool ended = !notRunYet && !row.report.notRun;
  const std::string_view code = notRunYet ? kOutcomeNotRun : ClassOutcomeCode(row.report);
  // The typed month in its one shown form (94/05), however it was typed.
  const TypedMonthCheck typed = CheckTypedMonth(r.FeeYmText);
  // A month the check does not accept is recorded as it was typed, so the row still shows what the
  // run was given.
  const std::string typedMonth = typed.verdict == TypedMonthVerdict::Accepted ? typed.shown : r.FeeYmText;
  std::vector<std::string> values = {
      Quoted(row.run.runId, columns[0].width),
      Quoted(RunKindCode(row.run.kind), columns[1].width),
      Quoted(row.run.userId, columns[2].width),
      Quoted(row.run.computer, columns[3].width),
      std::to_string(row.run.processId),
      std::to_string(Seconds(row.started)),
      row.ended ? std::to_string(Seconds(*row.ended)) : std::string("NULL"),
      Quoted(r.Branch, columns[7].width),
      Quoted(r.ClassNo, columns[8].width),
      Quoted(typedMonth, columns[9].width),
      Quoted(DeriveFeeMonths(r.FeeYmText).feeYm, columns[10].width),
      Quoted(r.AddFeeKind, columns[11].width),
      Quoted(r.DelFeeKind, columns[12].width),
      Quoted(r.SFeeMark, columns[13].width),
      Quoted(r.StudNo, columns[14].width),
      Quoted(code, columns[15].width),
      Quoted(ended && !outcome.done ? outcome.failedStep : "", columns[16].width),
      Quoted(ended && !outcome.done ? outcome.reason : "", columns[17].width),
  };
  for (const std::optional<MonthFigures>* figures : {&row.report.before, &row.report.after}) {
    if (!*figures || !ended) {
      // One NULL for each figure column, so that the value count still matches the column list and
      // the _AFTER figures do not slide into the _BEFORE columns.
      values.insert(values.end(), FigureColumns().size(), "NULL");
      continue;
    }
    for (const std::string& field : FigureFields(**figures)) values.push_back(field);
  }
  std::string s = "(";
  for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + values[i];
  return s + ")";
}

}  // namespace

// Needs at least one row, since VALUES with nothing after it is not valid SQL. The callers here
// cut their lists into pieces that are never empty.
std::string RunRecordInsert(const std::vector<ClassRecordRow>& rows) {
  const std::vector<RecordColumn>& columns = RecordColumns();
  std::string s = "INSERT INTO TQ_RUN_RECORD (";
  for (size_t i = 0; i < columns.size(); ++i) s += (i ? "," : "") + columns[i].name;
  s += ") VALUES ";
  for (size_t i = 0; i < rows.size(); ++i) s += (i ? "," : "") + RowValues(rows[i]);
  return s;
}

std::vector<std::string> RunClassesInserts(const RunIdentity& run, const FeeRunRequest& shared,
                                           const std::vector<std::string>& classNos, RecordedAs as,
                                           RecordClock::time_point at) {
  // The rows hold their request and report by reference: both kept here.
  std::vector<FeeRunRequest> requests(classNos.size(), shared);
  // Both vectors have their full size before any row refers to an element; growing them inside the
  // loop could move the elements and leave the references dangling.
  std::vector<ClassReport> reports(classNos.size());
  std::vector<ClassRecordRow> rows;
  for (size_t i = 0; i < classNos.size(); ++i) {
    requests[i].ClassNo = classNos[i];
    reports[i].outcome.classNo = classNos[i];
    // For STOPPED both the mark and the end time below are needed: without the end time RowValues
    // would write NOT_RUN.
    reports[i].notRun = as == RecordedAs::Stopped;
    rows.push_back({.run = run,
                    .request = requests[i],
                    .report = reports[i],
                    .started = at,
                    .ended = as == RecordedAs::Stopped ? std::optional(at) : std::nullopt});
  }
  std::vector<std::string> inserts;
  // 450 classes give three inserts, of 200, 200 and 50 rows; no classes give none.
  for (size_t first = 0; first < rows.size(); first += kRowsAnInsert) {
    inserts.push_back(RunRecordInsert({rows.begin() + static_cast<std::ptrdiff_t>(first),
                                       rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), first + kRowsAnInsert))}));
  }
  return inserts;
}

BoundStatement RunRowsQuery(const std::string& runId) {
  return {.text = "SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE RUN_ID = ?", .values = {runId}};
}

std::string RunRecorder::Insert(const std::vector<KeptRow>& rows) const {
  // These records only refer to the rows and to run_, so they are turned into text before the
  // function returns and are not kept.
  std::vector<ClassRecordRow> records;
  for (const KeptRow& row : rows) {
    records.push_back(
        {.run = run_, .request = row.request, .report = row.report, .started = row.started, .ended = row.ended});
  }
  return RunRecordInsert(records);
}

// Gives back a statement only when rows are written at once. For a preview it moves them into
// kept_ and returns nothing, which tells RecordDone that there is nothing to execute.
std::optional<std::string> RunRecorder::RowsUnlessKept(std::vector<KeptRow> rows) {
  if (!afterTheRun_) return Insert(rows);
  for (KeptRow& row : rows) kept_.push_back(std::move(row));
  return std::nullopt;
}

void RunRecorder::RecordStart(const FeeRunRequest& shared, const std::vector<std::string>& classNos) {
  // A preview's classes are on record once it is rolled back, each as it ended.
  if (afterTheRun_ || classNos.empty()) return;
  const RecordClock::time_point now = RecordClock::now();
  std::vector<KeptRow> rows;
  for (const std::string& classNo : classNos) {
    // Each class gets its own copy of the shared request, with its ClassNo put in. The missing end
    // time is what makes the row NOT_RUN.
    KeptRow row{.request = shared, .report = {}, .started = now, .ended = std::nullopt};
    row.request.ClassNo = classNo;
    row.report.outcome.classNo = classNo;
    rows.push_back(std::move(row));
  }
  // Another clerk's class may hold the SQLite file longer than a statement
  // waits; this run's classes then wait their turn, and each writes its row
  // as it ends, as it would anyway: the clerk has nothing to do about it.
  WriteNow(rows, /*busyTold=*/false);
}

void RunRecorder::RecordDone(const FeeRunRequest& request, const ClassReport& report,
                             RecordClock::time_point started) {
  const std::optional<std::string> statement =
      RowsUnlessKept({{.request = request, .report = report, .started = started, .ended = RecordClock::now()}});
  // A statement that was not executed is raised as an error like any other failure: a class must
  // not pass as done while its row is missing.
  if (statement && !data_.ExecuteStatement(*statement)) {
    throw DbError(-1, "轉檔紀錄未能寫入：遠端服務未執行", *statement);
  }
}

void RunRecorder::RecordNotDone(const FeeRunRequest& request, const ClassReport& report,
                                RecordClock::time_point started) {
  std::vector<KeptRow> rows = {{.request = request, .report = report, .started = started, .ended = RecordClock::now()}};
  // The returned statement can be ignored here, because with afterTheRun_ set there never is one.
  if (afterTheRun_) {
    RowsUnlessKept(std::move(rows));
    return;
  }
  WriteNow(rows);
}

// Start and end are the same moment, as these classes never ran. Each report must come with notRun
// set, or ClassOutcomeCode would give the row another code than STOPPED.
void RunRecorder::RecordStopped(const FeeRunRequest& shared, const std::vector<ClassReport>& notRun) {
  const RecordClock::time_point now = RecordClock::now();
  std::vector<KeptRow> rows;
  for (const ClassReport& report : notRun) {
    KeptRow row{.request = shared, .report = report, .started = now, .ended = now};
    row.request.ClassNo = report.outcome.classNo;
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return;
  if (afterTheRun_) {
    RowsUnlessKept(std::move(rows));
    return;
  }
  WriteNow(rows);
}

void RunRecorder::WriteKept() {
  std::vector<KeptRow> kept;
  // The list is emptied before writing, so a second call writes nothing, and rows whose write
  // failed are not tried again.
  kept.swap(kept_);
  WriteNow(kept);
}

// Writes in pieces of at most kRowsAnInsert and ends at the first error. With 450 rows and an
// error in the second piece, the first 200 stay on record and the last 50 are not tried.
void RunRecorder::WriteNow(const std::vector<KeptRow>& rows, bool busyTold) {
  // These rows stand on their own, outside any unit of work.
  for (size_t first = 0; first < rows.size(); first += kRowsAnInsert) {
    const std::vector<KeptRow> some(rows.begin() + static_cast<std::ptrdiff_t>(first),
                                    rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), first + kRowsAnInsert)));
    try {
      data_.ExecuteStatement(Insert(some));
    } catch (const DbError& error) {
      // With busyTold false only a busy database is passed over in silence; any other failure
      // still shows the box. Either way nothing is thrown, so the run itself goes on.
      if (busyTold || error.Kind() != DbFailureKind::Busy) ShowSqlErrorBox(data_.HostInterface(), error);
      return;
    }
  }
}

}  // namespace tq
