/*
 * Undoes one class's fee run for one month and supplies the texts and reads a driver needs before
 * asking for it. UndoClassFeeMonth checks the run record first, then returns offset prepayments to
 * unapplied, deletes the automatic rows of the month and those written into the month before, and
 * finally restores the rows kept from before the run. UndoneMonth carries the request and its
 * stored months through the small functions that build each SQL statement. A stop at any step is
 * thrown and turned into a ClassRunOutcome naming that step. ClassesToUndo picks the classes worth
 * trying, and UndoQuestion words the confirmation from a preview's report.
 */
#include "feerun/class_month_undo.h"

#include <vector>

#include "common/host.h"
#include "common/money.h"
#include "common/number_text.h"
#include "common/text_helpers.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/program_tables.h"
#include "data/query_rows.h"
#include "feerun/class_loop.h"
#include "feerun/class_month_fit.h"
#include "feerun/execute_until_clear.h"
#include "feerun/fee_months.h"
#include "feerun/run_kept_rows.h"
#include "feerun/run_prepayments.h"
#include "feerun/run_record.h"
#include "feerun/run_report_text.h"
#include "feerun/run_steps.h"

namespace tq {
namespace {

// The class and one of its months, after a table's WHERE.
std::string ClassMonth(const UndoneMonth& month, const std::string& feeYm) {
  // The text starts with a space and has no leading AND, so callers end theirs with a bare WHERE
  // or AND. Every value goes through PasteText because the statements are built as text, without
  // bound parameters.
  std::string s;
  s += " BRANCH = '" + PasteText(month.request.Branch) + "'";
  s += " AND CLASS_NO = '" + PasteText(month.request.ClassNo) + "'";
  s += " AND FEE_YM = '" + PasteText(feeYm) + "'";
  return s;
}

// The TQM06 row a kept prepayment became when the run offset it.
std::string OffsetPrepaymentRow(const UndoneMonth& month, const OffsetPrepayment& p) {
  // Describes the row as the offset left it: applied, and under this class. The count and the
  // update share this condition, so what the check finds is what the update changes.
  std::string s;
  s += " WHERE BRANCH = '" + PasteText(month.request.Branch) + "'";
  s += " AND STUD_NO = '" + PasteText(p.studNo) + "'";
  s += " AND ACTIVE_YM = '" + PasteText(p.activeYm) + "'";
  // In SQL, = NULL matches no row, so a prepayment without an amount has to be looked for with IS
  // NULL.
  s += p.amount ? " AND PREPAY_AMT = " + ReadAmount(*p.amount).ToText() : std::string(" AND PREPAY_AMT IS NULL");
  s += " AND PROC_YN = 'Y'";
  s += " AND CLASS_NO = '" + PasteText(month.request.ClassNo) + "'";
  return s;
}

// A month as the clerk types it: 200506 gives 94/06.
std::string TypedMonth(const std::string& feeYm) { return FormatYearMonth(ToRocDate(feeYm)); }

// Why an undo stops: its step and the clerk's reason.
class UndoStopped : public ClassRunStopped {
 public:
  // The class derives from ClassRunStopped, so UndoClassFeeMonth has to catch it ahead of its base
  // for the step carried here to be the one reported.
  UndoStopped(UndoStep step, const std::string& reason) : ClassRunStopped(reason), step_(step) {}
  UndoStep Step() const { return step_; }

 private:
  UndoStep step_;
};

// One row of TQ_RUN_RECORD for the class's month. `before` stays empty when the row's first figure
// column is NULL, which is different from figures that are all 0.
struct RunOnRecord {
  std::string kind;
  std::string outcome;
  std::optional<MonthFigures> before;
};

// Values are read by position: 0 is the kind, 1 the outcome, and the figures follow from 2 in the
// order of FigureColumns(). A column added to RunsOnRecordQuery ahead of the figures would shift
// them all.
std::vector<RunOnRecord> RunsOnRecord(DataAccess& data, const UndoneMonth& month) {
  return ReadQueryRows(data, RunsOnRecordQuery(month), [](ResultSet& rows) {
    std::vector<RunOnRecord> runs;
    for (; !rows.Eof(); rows.MoveNext()) {
      RunOnRecord run{.kind = TrimText(rows.Value(0).value_or("")),
                      .outcome = TrimText(rows.Value(1).value_or("")),
                      .before = std::nullopt};
      if (rows.Value(2)) {
        std::vector<std::string> fields;
        for (size_t i = 0; i < FigureColumns().size(); ++i) fields.push_back(rows.Value(2 + i).value_or("0"));
        run.before = FiguresOfFields(fields);
      }
      runs.push_back(std::move(run));
    }
    return runs;
  });
}

// Automatic rows the class's month held before its first run.
bool HeldAutomaticRows(const MonthFigures& f) {
  // Adds counts, not sums: two lines of 500 and -500 sum to 0 but are still two rows that the
  // first run found.
  return f.regularLines.count + f.broughtForwardLines.count + f.prepaymentOffsetLines.count +
             f.carriedForwardLines.count + f.closingRows.count >
         0;
}

// Stops the undo where there is nothing to take back, or where what it
// would take back cannot be put back as it was.
void CheckSomethingToUndo(DataAccess& data, const UndoneMonth& month) {
  // Months are undone from the latest back. With 94/05 and 94/06 both run, 94/06 opened with the
  // balance carried out of 94/05, so undoing 94/05 first would leave 94/06 resting on rows that
  // are gone.
  if (QueryCount(data, NextMonthAutoLineCount(month)) > 0) {
    throw UndoStopped(UndoStep::UndoAllowed,
                      "班級 " + month.request.ClassNo + " 的 " + TypedMonth(month.nextFeeYm) +
                          " 已轉檔，其上月餘額由本月結轉而來；請先撤銷 " + TypedMonth(month.nextFeeYm) + "，再撤銷 " +
                          TypedMonth(month.feeYm));
  }
  // The runs done since the last undo, the first of them counted before it wrote.
  const std::vector<RunOnRecord> runs = RunsOnRecord(data, month);
  // These three values replay the record from oldest to newest. For run, run, undo, run, the undo
  // clears what the first two set, and firstBefore ends as the figures counted before the fourth.
  std::optional<MonthFigures> firstBefore;
  bool runSinceUndo = false;
  bool undoneBefore = false;
  for (const RunOnRecord& run : runs) {
    // A run or undo that was not done neither opens nor closes a stretch of runs, so a failed undo
    // leaves the earlier run still open to be undone.
    if (run.outcome != kOutcomeDone) continue;
    if (run.kind == RunKindCode(RunKind::Undo)) {
      runSinceUndo = false;
      undoneBefore = true;
      firstBefore.reset();
    } else if (run.kind == RunKindCode(RunKind::Run) && !runSinceUndo) {
      // Only the first run after an undo gives the figures: a rerun's own before-figures already
      // include the automatic rows the first run wrote.
      runSinceUndo = true;
      firstBefore = run.before;
    }
  }
  // Both paths here refuse; the rows decide the reason. With no undo on record, 0 automatic rows
  // means there is nothing to undo, while 12 means rows whose earlier state this program cannot
  // know.
  if (!runSinceUndo) {
    // After an undo the month's automatic rows are those it put back, as
    // they were before the first run: nothing is left to take back.
    if (undoneBefore || QueryCount(data, AutoRowsOfMonthCount(month)) == 0) {
      throw UndoStopped(UndoStep::UndoAllowed, std::string(kNothingToUndo) + "：班級 " + month.request.ClassNo +
                                                   " 的 " + TypedMonth(month.feeYm) + " 自上次撤銷後未曾轉檔");
    }
    throw UndoStopped(UndoStep::UndoAllowed, "班級 " + month.request.ClassNo + " 的 " + TypedMonth(month.feeYm) +
                                                 " 有自動產生的資料，卻沒有本程式的轉檔紀錄（例如由舊版程式轉檔）："
                                                 "其轉檔前的資料無從還原，未撤銷");
  }
  // A first run that found automatic rows kept them; one of an older
  // version of this program did not.
  if (firstBefore && HeldAutomaticRows(*firstBefore) && QueryCount(data, KeptAutomaticRowCount(month)) == 0) {
    throw UndoStopped(UndoStep::UndoAllowed, "班級 " + month.request.ClassNo + " 的 " + TypedMonth(month.feeYm) +
                                                 " 在本程式第一次轉檔前已有自動產生的資料（例如由舊版程式轉檔）："
                                                 "其轉檔前的資料無從還原，未撤銷");
  }
}

// The rows are copied out in full before the caller starts updating and deleting. Student number
// and month stay untrimmed because they go back into a WHERE, and amount and prior class stay
// optional so that NULL is not mistaken for empty text.
std::vector<OffsetPrepayment> OffsetPrepayments(DataAccess& data, const UndoneMonth& month) {
  return ReadQueryRows(data, OffsetPrepaymentsQuery(month.request, month.feeYm), [](ResultSet& rows) {
    std::vector<OffsetPrepayment> kept;
    for (; !rows.Eof(); rows.MoveNext()) {
      kept.push_back({.entryNo = TrimText(rows.Value(0).value_or("0")),
                      .studNo = rows.Value(1).value_or(""),
                      .activeYm = rows.Value(2).value_or(""),
                      .amount = rows.Value(3),
                      .priorClassNo = rows.Value(4)});
    }
    return kept;
  });
}

// Each kept prepayment back to unapplied, naming the class it named before,
// and then no longer kept: an undo that stops half-way through the remote
// mode, where each statement stands, goes on from there when run again.
void PutPrepaymentsBack(DataAccess& data, const UndoneMonth& month) {
  for (const OffsetPrepayment& p : OffsetPrepayments(data, month)) {
    // Counted afresh before each update. Of two prepayments alike in every column, the first count
    // finds 2, the update returns one to 'N', and the second count finds 1. A count of 0 means the
    // row was changed since the run, and an update would silently match nothing.
    if (QueryCount(data, OffsetPrepaymentCount(month, p)) == 0) {
      throw UndoStopped(UndoStep::PrepaymentsPutBack,
                        "學生 " + p.studNo + " 的預收款（" + (p.amount ? ReadAmount(*p.amount).ToGroupedText() : "—") +
                            "）已不是本班級轉檔沖銷後的樣子（未沖銷或改屬他班），無法還原，未撤銷");
    }
    ExecuteOrStop(data, OffsetPrepaymentPutBack(month, p));
    ExecuteOrStop(data, OffsetPrepaymentDeletion(p.entryNo));
    data.HostInterface().PumpMessages();
  }
}

// Lets waiting events through after each statement, so the program can respond between deletions.
void Remove(DataAccess& data, const std::string& statement) {
  ExecuteOrStop(data, statement);
  data.HostInterface().PumpMessages();
}

// `error` is filled only when the database raised; the class loop shows its SQL error box for such
// a class, while a refusal carries just its step and reason.
ClassRunOutcome Stopped(const FeeRunRequest& request, UndoStep step, std::string reason,
                        std::optional<DbError> error = std::nullopt) {
  ClassRunOutcome outcome;
  outcome.classNo = request.ClassNo;
  outcome.failedStep = std::string(UndoStepName(step));
  outcome.reason = std::move(reason);
  outcome.error = std::move(error);
  return outcome;
}

}  // namespace

// Expects a month that CheckTypedMonth has accepted. Typed 94/06 gives 200506, with 200505 before
// it and 200507 after it.
UndoneMonth UndoneMonthOf(const FeeRunRequest& request) {
  const FeeMonths months = DeriveFeeMonths(request.FeeYmText);
  return UndoneMonth{.request = request,
                     .feeYm = months.feeYm,
                     .prevFeeYm = months.prevFeeYm,
                     .nextFeeYm = NextStoredMonth(months.feeYm)};
}

// The same four statements, in the same order, that UndoClassFeeMonth runs one at a time to give
// each its own step. A change to the set has to be made in both places.
std::vector<std::string> AutomaticRowsDeletions(const UndoneMonth& month) {
  return {AutoFeeLinesOfMonthDeletion(month), AutoSummaryRowsOfMonthDeletion(month),
          CarriedLinesOfPreviousMonthDeletion(month), ClosingRowsOfPreviousMonthDeletion(month)};
}

// The month step borrows the fee run's own name, so a mistyped month reads the same in a run and
// in an undo. The empty text after the switch is for a value outside the enumeration.
std::string_view UndoStepName(UndoStep step) {
  switch (step) {
    case UndoStep::FeeMonths: return StepName(RunStep::FeeMonths);
    case UndoStep::UndoAllowed: return "確認本月可以撤銷";
    case UndoStep::PrepaymentsPutBack: return "還原沖銷之預收款";
    case UndoStep::FeeLineRemoval: return "刪除本月自動產生之費用明細";
    case UndoStep::SummaryRowRemoval: return "刪除本月自動產生之應收彙總";
    case UndoStep::CarriedLineRemoval: return "刪除上月結轉明細";
    case UndoStep::ClosingRowRemoval: return "刪除上月結清應收";
    case UndoStep::KeptRowsPutBack: return "還原轉檔前之資料";
  }
  return "";
}

std::string NextMonthAutoLineCount(const UndoneMonth& month) {
  return "SELECT COUNT(*) FROM TQT08 WHERE ENTRY_ID = 'ZZZZZZ' AND" + ClassMonth(month, month.nextFeeYm);
}

// The four counts use the same conditions as the four deletions, so the total is the number of
// rows an undo would delete: 30 + 10 + 8 + 8 gives 56. Keep the two sets of conditions alike.
std::string AutoRowsOfMonthCount(const UndoneMonth& month) {
  std::string s;
  s += "SELECT (SELECT COUNT(*) FROM TQT08 WHERE ENTRY_ID = 'ZZZZZZ' AND" + ClassMonth(month, month.feeYm) + ")";
  s += " + (SELECT COUNT(*) FROM TQM05 WHERE ENTRY_ID = 'ZZZZZZ' AND" + ClassMonth(month, month.feeYm) + ")";
  s += " + (SELECT COUNT(*) FROM TQT08 WHERE ENTRY_ID = 'ZZZZZZ' AND FEE_KIND = 'Z3' AND" +
       ClassMonth(month, month.prevFeeYm) + ")";
  s += " + (SELECT COUNT(*) FROM TQM05 WHERE ENTRY_ID = 'ZZZZZZ' AND MODIFY_ID = 'Z3' AND" +
       ClassMonth(month, month.prevFeeYm) + ")";
  return s;
}

std::string RunsOnRecordQuery(const UndoneMonth& month) {
  std::string s = "SELECT RUN_KIND, OUTCOME";
  for (const std::string& column : FigureRecordColumns("_BEFORE")) s += ", " + column;
  s += " FROM TQ_RUN_RECORD WHERE" + ClassMonth(month, month.feeYm);
  s += " AND RUN_KIND IN ('" + std::string(RunKindCode(RunKind::Run)) + "','" +
       std::string(RunKindCode(RunKind::Undo)) + "')";
  // CheckSomethingToUndo depends on this order: it tells a run before an undo from one after it by
  // position alone.
  s += " ORDER BY RECORD_NO";
  return s;
}

std::string UndosOnRecordCount(const UndoneMonth& month) {
  return "SELECT COUNT(*) FROM TQ_RUN_RECORD WHERE" + ClassMonth(month, month.feeYm) + " AND RUN_KIND = '" +
         std::string(RunKindCode(RunKind::Undo)) + "' AND OUTCOME = '" + std::string(kOutcomeDone) + "'";
}

std::string OffsetPrepaymentCount(const UndoneMonth& month, const OffsetPrepayment& prepayment) {
  return "SELECT COUNT(*) FROM TQM06" + OffsetPrepaymentRow(month, prepayment);
}

// Once updated, the row no longer meets its own WHERE, so a later pass cannot pick it again. A
// prior class that was NULL goes back as NULL, not as empty text.
std::string OffsetPrepaymentPutBack(const UndoneMonth& month, const OffsetPrepayment& prepayment) {
  std::string s = "UPDATE TQM06 SET PROC_YN = 'N', CLASS_NO = ";
  s += prepayment.priorClassNo ? "'" + PasteText(*prepayment.priorClassNo) + "'" : std::string("NULL");
  s += OffsetPrepaymentRow(month, prepayment);
  // Prepayments alike in every column are told apart by their number only.
  s += " LIMIT 1";
  return s;
}

// There is no condition on FEE_KIND, so brought-forward and offset lines go together with the
// regular ones. The ENTRY_ID condition spares lines saved by hand.
std::string AutoFeeLinesOfMonthDeletion(const UndoneMonth& month) {
  return "DELETE FROM TQT08 WHERE ENTRY_ID = 'ZZZZZZ' AND" + ClassMonth(month, month.feeYm);
}

std::string AutoSummaryRowsOfMonthDeletion(const UndoneMonth& month) {
  return "DELETE FROM TQM05 WHERE ENTRY_ID = 'ZZZZZZ' AND" + ClassMonth(month, month.feeYm);
}

// FEE_KIND 'Z3' limits this to the lines the undone month's run carried forward. Without it, the
// previous month's own automatic fee lines would be deleted as well.
std::string CarriedLinesOfPreviousMonthDeletion(const UndoneMonth& month) {
  return "DELETE FROM TQT08 WHERE ENTRY_ID = 'ZZZZZZ' AND FEE_KIND = 'Z3' AND" + ClassMonth(month, month.prevFeeYm);
}

// The closing rows are marked in MODIFY_ID, not FEE_KIND; the condition spares the other automatic
// summary rows of the previous month.
std::string ClosingRowsOfPreviousMonthDeletion(const UndoneMonth& month) {
  return "DELETE FROM TQM05 WHERE ENTRY_ID = 'ZZZZZZ' AND MODIFY_ID = 'Z3' AND" +
         ClassMonth(month, month.prevFeeYm);
}

// Neither begins nor commits a transaction: in the direct mode the caller's transaction makes the
// class all or nothing. Exceptions of the three kinds caught below become an outcome, so the
// caller can go on to its next class.
ClassRunOutcome UndoClassFeeMonth(DataAccess& data, const FeeRunRequest& request) {
  if (CheckTypedMonth(request.FeeYmText).verdict != TypedMonthVerdict::Accepted) {
    return Stopped(request, UndoStep::FeeMonths, std::string(kMonthFormatError));
  }
  const UndoneMonth month = UndoneMonthOf(request);
  // Moved on before each group of statements, so that an exception that carries no step of its own
  // is reported under the one at work.
  UndoStep step = UndoStep::UndoAllowed;
  try {
    CheckSomethingToUndo(data, month);
    step = UndoStep::PrepaymentsPutBack;
    PutPrepaymentsBack(data, month);
    step = UndoStep::FeeLineRemoval;
    Remove(data, AutoFeeLinesOfMonthDeletion(month));
    step = UndoStep::SummaryRowRemoval;
    Remove(data, AutoSummaryRowsOfMonthDeletion(month));
    step = UndoStep::CarriedLineRemoval;
    Remove(data, CarriedLinesOfPreviousMonthDeletion(month));
    step = UndoStep::ClosingRowRemoval;
    Remove(data, ClosingRowsOfPreviousMonthDeletion(month));
    // Must follow the deletions: the kept rows can themselves be automatic ones that the first run
    // found, and restoring them earlier would have them deleted again. The kept copies are removed
    // last, once everything has been put back from them.
    step = UndoStep::KeptRowsPutBack;
    Remove(data, RepricedLinesPutBack(month));
    Remove(data, KeptFeeLinesPutBack(month));
    Remove(data, KeptSummaryRowsPutBack(month));
    Remove(data, KeptRowsDeletion(month));
  } catch (const UndoStopped& stopped) {
    return Stopped(request, stopped.Step(), stopped.what());
  } catch (const ClassRunStopped& stopped) {
    return Stopped(request, step, stopped.what());
  } catch (const DbError& error) {
    return Stopped(request, step, DbErrorReason(error), error);
  }
  ClassRunOutcome outcome;
  outcome.classNo = request.ClassNo;
  outcome.done = true;
  return outcome;
}

namespace {

// Needs a direct connection, as it dereferences the pointer unchecked; ClassesToUndo calls it only
// after ruling out null.
bool RunTableThere(DataAccess& data) {
  Connection& connection = *data.DirectConnectionOrNull();
  return connection.Query(ProgramTableQuery(kRunRecordTable.name, connection.Dialect())).Value(0).value_or("0") != "0";
}

std::string ClassList(const std::vector<std::string>& classNos) {
  std::string classes;
  for (const std::string& classNo : classNos) classes += (classes.empty() ? "" : "、") + classNo;
  return classes;
}

std::string Counted(long long before, long long after) {
  return BeforeAfterText(std::to_string(before), std::to_string(after)) + " 筆";
}

}  // namespace

// The arguments are branch, month, previous month and class, in that order; at() throws when one
// is absent. The row returned holds runs since the last undo, automatic rows, and undos on record.
// Where the record table does not exist, a literal 0 stands in for its counts, since naming the
// table would fail the query.
NamedRead UndoableMonthReadOf(const std::vector<std::string>& arguments, bool recordThere) {
  FeeRunRequest request;
  request.Branch = arguments.at(0);
  request.ClassNo = arguments.at(3);
  const UndoneMonth month{.request = request, .feeYm = arguments.at(1), .prevFeeYm = arguments.at(2), .nextFeeYm = ""};
  return {.name = "undoable_month",
          .arguments = arguments,
          .query = "SELECT " + (recordThere ? "(" + RunsSinceLastUndoCount(month) + ")" : std::string("0")) +
                   ", (" + AutoRowsOfMonthCount(month) + "), " +
                   (recordThere ? "(" + UndosOnRecordCount(month) + ")" : std::string("0"))};
}

// Months are derived here, so the arguments hold them as stored: 94/06 is passed on as 200506 and
// 200505.
NamedRead UndoableMonthRead(const std::string& branch, const std::string& feeYmText, const std::string& classNo,
                            bool recordThere) {
  const FeeMonths months = DeriveFeeMonths(feeYmText);
  return UndoableMonthReadOf({branch, months.feeYm, months.prevFeeYm, classNo}, recordThere);
}

std::vector<std::string> ClassesToUndo(DataAccess& data, const FeeRunRequest& shared,
                                       const std::vector<std::string>& classNos) {
  // With a month that cannot be read, all classes are returned, so that each is refused by
  // UndoClassFeeMonth with the format error and none drops out unexplained.
  if (CheckTypedMonth(shared.FeeYmText).verdict != TypedMonthVerdict::Accepted) return classNos;
  // The remote mode's tier made its run record with its tables.
  const bool recordThere = data.DirectConnectionOrNull() == nullptr || RunTableThere(data);
  // In the remote mode the classes' reads go to the tier in one request,
  // not one a class.
  std::vector<NamedRead> reads;
  // One read per class in the same order, since the loop below pairs reads[i] with classNos[i].
  for (const std::string& classNo : classNos) {
    reads.push_back(UndoableMonthRead(shared.Branch, shared.FeeYmText, classNo, recordThere));
  }
  if (data.DirectConnectionOrNull() == nullptr) data.ReadAhead(reads);
  std::vector<std::string> toUndo;
  for (size_t i = 0; i < classNos.size(); ++i) {
    const std::string& classNo = classNos[i];
    // Automatic rows with no undo on record are refused by the class with
    // their reason; after an undo they are the rows it put back.
    const bool somethingToUndo =
        ReadQueryRows(data, reads[i],
                      [](ResultSet& rows) {
                        // For runs, rows and undos, 2, 40, 0 and 0, 40, 0 both keep the class, the
                        // second only to be refused with its reason. 0, 40, 1 and 0, 0, 0 leave it
                        // out.
                        return !rows.Eof() && (ReadWholeNumber(rows.Value(0).value_or("0")) > 0 ||
                                               (ReadWholeNumber(rows.Value(1).value_or("0")) > 0 &&
                                                ReadWholeNumber(rows.Value(2).value_or("0")) == 0));
                      });
    if (somethingToUndo) toUndo.push_back(classNo);
  }
  return toUndo;
}

std::string NothingToUndoText(const std::string& month, const std::vector<std::string>& classNos) {
  return std::string(kNothingToUndo) + "：班級 " + ClassList(classNos) + " 的 " + FeeMonthInWords(month) +
         "自上次撤銷後未曾轉檔，沒有可以撤銷的資料；未寫入任何資料";
}

// Only classes the preview could undo are named in the question; those that failed are listed at
// the end with their reasons.
std::string UndoQuestion(const std::string& month, const RunReport& preview) {
  std::vector<std::string> undone;
  for (const ClassReport& c : preview.classes) {
    if (c.outcome.done) undone.push_back(c.outcome.classNo);
  }
  const MonthFigures before = TotalBefore(preview);
  const MonthFigures after = TotalAfter(preview);
  // Carried-forward lines are left out of this sum because they lie in the previous month and have
  // their own line in the text.
  const auto lines = [](const MonthFigures& f) {
    return f.regularLines.count + f.broughtForwardLines.count + f.prepaymentOffsetLines.count;
  };
  std::string s = "確定要撤銷下列班級 " + FeeMonthInWords(month) + " 的轉檔嗎？\n班級：" + ClassList(undone);
  s += "\n將撤銷（撤銷前 → 撤銷後）：";
  s += "\n　本月費用明細 " + Counted(lines(before), lines(after));
  s += "\n　上月結轉明細 " + Counted(before.carriedForwardLines.count, after.carriedForwardLines.count);
  s += "\n　應收 " + BeforeAfterText(before.receivable.sum.ToGroupedText(), after.receivable.sum.ToGroupedText());
  // The offset sums are negated for display: a total of -3000 is shown to the clerk as 3,000 of
  // prepayments.
  s += "\n　沖銷預收款 " + Counted(before.prepaymentOffsetLines.count, after.prepaymentOffsetLines.count) + "（" +
       BeforeAfterText((-before.prepaymentOffsetLines.sum).ToGroupedText(),
                       (-after.prepaymentOffsetLines.sum).ToGroupedText()) +
       "）改回未沖銷";
  s += "\n撤銷後，這些班級本月轉檔產生的費用明細與應收彙總、寫入上月的結轉明細與結清應收都會刪除，"
       "轉檔時刪除或改價的手動資料還原；其餘手動存檔的資料不受影響。";
  if (FailedClassCount(preview) > 0) {
    s += "\n" + FailedClassesText(preview);
  }
  return s;
}

}  // namespace tq
