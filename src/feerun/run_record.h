#pragma once
// Every run, preview and undo of a class on record: one row per class in
// the program's own table TQ_RUN_RECORD. A class that is done writes its
// row inside its own unit of work, so that the record never says done for
// a class that was rolled back; a class that failed or was refused writes
// it after its rollback; a preview's classes write theirs once the
// preview's one transaction has been rolled back at its end.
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

// How a class ended, as OUTCOME stores it.
inline constexpr std::string_view kOutcomeDone = "DONE";
inline constexpr std::string_view kOutcomeUnconfirmed = "UNCONFIRMED";
inline constexpr std::string_view kOutcomeFailed = "FAILED";
inline constexpr std::string_view kOutcomeRefused = "REFUSED";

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
  const FeeRunRequest& request;
  const ClassReport& report;
  RecordClock::time_point started;
  RecordClock::time_point ended;
};

std::string RunRecordTableCreation(SqlDialect dialect);
extern const ProgramTable kRunRecordTable;
std::string RunRecordInsert(const ClassRecordRow& row);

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

  // A class that is done, inside its unit of work. Throws DbError: the
  // class is then not done.
  void RecordDone(const FeeRunRequest& request, const ClassReport& report, RecordClock::time_point started);
  // A class that was not done, after its rollback. A row that cannot be
  // written shows the SQL error box.
  void RecordNotDone(const FeeRunRequest& request, const ClassReport& report, RecordClock::time_point started);
  // A preview's rows, once its transaction is rolled back.
  void WriteKept();

 private:
  void WriteNow(const std::string& statement);
  // The class's row as it ends now; a preview keeps it for the run's end.
  std::optional<std::string> RowUnlessKept(const FeeRunRequest& request, const ClassReport& report,
                                           RecordClock::time_point started);

  DataAccess& data_;
  RunIdentity run_;
  bool afterTheRun_;
  std::vector<std::string> kept_;
};

// What a class's row needs from the loop: the recorder and when the class
// started.
struct ClassRecord {
  RunRecorder& recorder;
  RecordClock::time_point started;
};

}  // namespace tq
