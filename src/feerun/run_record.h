#pragma once
// Every run, preview and undo of a class on record in the program's own
// table TQ_RUN_RECORD, each ticked class under the run's id from the start.
// A run begins by writing every ticked class as not run yet (NOT_RUN), in
// one statement; each class then adds the row of how it ended, the latest
// row of a class telling its state: a class that is done writes it inside
// its own unit of work, so that the record never says done for a class
// that was rolled back; a class that failed or was refused writes it after
// its rollback; the classes a stop left are written as stopped in one
// statement. Rows are only ever added, so the clerks' account needs no
// right to change them. A preview writes nothing until its one transaction
// has been rolled back at its end, then all its classes in one statement.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"
#include "data/program_context.h"
#include "data/program_tables.h"
#include "feerun/fee_run_request.h"
#include "feerun/run_report.h"

namespace tq {

class DataAccess;

// What a run does to each class: the fee run, its preview (試算), the undo
// of the month (撤銷轉檔) and the undo's preview.
enum class RunKind { Run, Preview, Undo, UndoPreview };
// As RUN_KIND stores it: RUN, PREVIEW, UNDO, UNDO_PREVIEW.
std::string_view RunKindCode(RunKind kind);
// As a clerk reads it: 轉檔, 試算, 撤銷, 撤銷試算; the code itself when unknown.
std::string RunKindWord(std::string_view code);

// How a class ended, as OUTCOME stores it and every record and report file
// writes it.
inline constexpr std::string_view kOutcomeDone = "DONE";
inline constexpr std::string_view kOutcomeFailed = "FAILED";
// Another run held the class, or the database file stayed busy.
inline constexpr std::string_view kOutcomeRefused = "REFUSED";
// Ticked, and not (yet) run: the run is at an earlier class, or it ended
// (a process killed, a connection lost) before it came to this one.
inline constexpr std::string_view kOutcomeNotRun = "NOT_RUN";
// The clerk or the operator stopped the run before this class.
inline constexpr std::string_view kOutcomeStopped = "STOPPED";
// The remote mode sent the class and had no answer: done or not, only the
// tier's record tells.
inline constexpr std::string_view kOutcomeUnconfirmed = "UNCONFIRMED";

// As a clerk reads a code: 完成, 失敗, 拒絕, 未處理, 已停止, 結果未確認; the
// code itself when unknown.
std::string OutcomeCodeWord(std::string_view code);
// The code beside its word, as the text forms show it: "DONE 完成".
std::string OutcomeCodeText(std::string_view code);

// How a class of a run ended, as a code.
std::string_view ClassOutcomeCode(const ClassReport& report);

// Who runs, the same for every class of one run.
struct RunIdentity {
  std::string runId;  // 32 hexadecimal digits, new for every run
  RunKind kind = RunKind::Run;
  std::string userId;
  std::string computer;
  long long processId = 0;
};

// A new run's identity: its id, and the user, computer and process.
RunIdentity NewRunIdentity(const ProgramContext& context, RunKind kind);

using RecordClock = std::chrono::system_clock;

// One class's row as it is written.
struct ClassRecordRow {
  const RunIdentity& run;
  const FeeRunRequest& request;  // its ClassNo the class's
  const ClassReport& report;
  RecordClock::time_point started;
  std::optional<RecordClock::time_point> ended;  // none: not run yet
};

std::string RunRecordTableCreation(SqlDialect dialect);
extern const ProgramTable kRunRecordTable;
// One insert of all the rows, in their order.
std::string RunRecordInsert(const std::vector<ClassRecordRow>& rows);

// The inserts that put classes of one run on record in one go, at most a
// few hundred rows each: every ticked class as not run yet before the first
// one starts, or the classes a stop left as stopped. The tier writes them
// so for the remote mode's run, as RunRecorder writes them for a direct run.
enum class RecordedAs { NotRunYet, Stopped };
std::vector<std::string> RunClassesInserts(const RunIdentity& run, const FeeRunRequest& shared,
                                           const std::vector<std::string>& classNos, RecordedAs as,
                                           RecordClock::time_point at);

// Whether the run has any row on record yet: its count of rows.
BoundStatement RunRowsQuery(const std::string& runId);

// The columns of a month's figures in TQ_RUN_RECORD, in the order of
// FigureFields: STUDENTS_BILLED and so on, each with _BEFORE or _AFTER.
std::vector<std::string> FigureRecordColumns(std::string_view suffix);

// The program's tables a run needs, each made where it is missing: the run
// lock, the run record and the prepayments each run offset. Never inside a
// unit of work. Throws ProgramTableMissing or DbError.
void EnsureRunTables(Connection& connection);

// Writes the rows of one run's classes.
class RunRecorder {
 public:
  // `afterTheRun`: the run's rows are undone at its end (a preview), so
  // the rows of its classes are kept and written by WriteKept.
  RunRecorder(DataAccess& data, RunIdentity run, bool afterTheRun)
      : data_(data), run_(std::move(run)), afterTheRun_(afterTheRun) {}

  const RunIdentity& Run() const { return run_; }

  // Every ticked class as not run yet, before the first class starts. A
  // row that cannot be written shows the SQL error box, but for a database
  // file another clerk's class holds: the classes wait for it and each
  // writes its row as it ends.
  void RecordStart(const FeeRunRequest& shared, const std::vector<std::string>& classNos);
  // A class that is done, inside its unit of work. Throws DbError: the
  // class is then not done.
  void RecordDone(const FeeRunRequest& request, const ClassReport& report, RecordClock::time_point started);
  // A class that was not done, after its rollback. A row that cannot be
  // written shows the SQL error box.
  void RecordNotDone(const FeeRunRequest& request, const ClassReport& report, RecordClock::time_point started);
  // The classes a stop left, as stopped.
  void RecordStopped(const FeeRunRequest& shared, const std::vector<ClassReport>& notRun);
  // A preview's rows, once its transaction is rolled back.
  void WriteKept();

 private:
  // A row as it will be written: the class's own request and report.
  struct KeptRow {
    FeeRunRequest request;
    ClassReport report;
    RecordClock::time_point started;
    std::optional<RecordClock::time_point> ended;
  };
  // `busyTold`: a database file another writer holds is told like any
  // other failure.
  void WriteNow(const std::vector<KeptRow>& rows, bool busyTold = true);
  // The rows now, or for a preview at the run's end: the statement to
  // write now, if any.
  std::optional<std::string> RowsUnlessKept(std::vector<KeptRow> rows);
  std::string Insert(const std::vector<KeptRow>& rows) const;

  DataAccess& data_;
  RunIdentity run_;
  bool afterTheRun_;
  std::vector<KeptRow> kept_;
};

// What a class's row needs from the loop: the recorder and when the class
// started.
struct ClassRecord {
  RunRecorder& recorder;
  RecordClock::time_point started;
};

}  // namespace tq
