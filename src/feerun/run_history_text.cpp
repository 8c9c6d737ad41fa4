/*
 * Turns history entries into a text table, CSV or JSON and reads no data itself. The table and the
 * JSON pass the entries through GroupRuns, so they need them in the order ReadRunHistory gives;
 * the CSV takes them one by one. The table is made of rows of cells, for which the heads, the
 * run's cells and the class's cells must agree in number and order. A class at work has no kind,
 * options or figures, and is shown with its holder.
 */
#include "feerun/run_history_text.h"

#include <nlohmann/json.hpp>

#include "common/value_forms.h"
#include "feerun/run_record.h"
#include "feerun/run_report_text.h"

namespace tq {
namespace {

// The figures' cells, before → after, each — where it was not counted.
ReportTableRow FigureCells(const RunHistoryEntry& e) { return ReportTableRowOf("", "", e.before, e.after); }

std::string ReasonText(const RunHistoryEntry& e) {
  // With no failed step the reason stands alone, without a colon before it.
  if (e.failedStep.empty()) return e.reason;
  return e.failedStep + "：" + e.reason;
}

// The empty kind of a class at work stays blank and is not looked up.
std::string KindText(const std::string& kind) { return kind.empty() ? std::string() : RunKindWord(kind); }

// Fields and columns are matched by index, so FigureFields and FigureColumns must keep one order.
// Amounts stay text, which spares them rounding as floating-point numbers; counts become JSON
// numbers through stoll, which throws on text that does not start with a number.
nlohmann::json FiguresJson(const MonthFigures& figures) {
  nlohmann::json object = nlohmann::json::object();
  const std::vector<std::string> fields = FigureFields(figures);
  for (size_t i = 0; i < fields.size(); ++i) {
    const FigureColumn& column = FigureColumns()[i];
    object[column.key] = column.amount ? nlohmann::json(fields[i]) : nlohmann::json(std::stoll(fields[i]));
  }
  return object;
}

}  // namespace

std::string RecordMonthText(const std::string& feeYmText, const std::string& feeYm) {
  if (feeYm.empty()) return feeYmText;
  return feeYmText + "（" + feeYm + "）";
}

std::string HistoryOutcomeWord(const std::string& outcome) {
  return outcome == kOutcomeInProgress ? std::string("處理中") : OutcomeCodeWord(outcome);
}

std::string HistoryOutcomeText(const std::string& outcome) {
  const std::string word = HistoryOutcomeWord(outcome);
  // Where the word is the code itself, it is written once.
  return word == outcome ? word : outcome + " " + word;
}

std::string HistoryOptionsText(const RunHistoryEntry& e) {
  std::string text;
  auto add = [&](const char* label, const std::string& value) {
    if (value.empty()) return;
    // The separator is added only after earlier text: K1 to add and student S1, with nothing
    // between, give 加 K1；學生 S1.
    text += (text.empty() ? "" : "；") + std::string(label) + " " + value;
  };
  add("加", e.addFeeKind);
  add("減", e.delFeeKind);
  add("新價", e.priceMark);
  add("學生", e.studNo);
  return text;
}

// Sixteen columns. A new one has to go into the same place in RecordedRunCells and
// RecordedClassCells, and if it comes before the class, the index 4 in RunHistoryTableText moves
// too.
std::vector<std::string> RunHistoryHeads() {
  return {"開始時間", "結束時間", "類別",     "分校",     "班級",     "月份（儲存）",     "使用者", "電腦",
          "結果",     "收費學生", "費用明細", "應收金額", "沖銷預收（金額）", "選項", "失敗步驟：原因", "執行代號"};
}

// Figures and reasons are left to the lines of the classes. With two of three classes done the
// class cell reads 完成 2／勾選 3, where the second number counts the classes held in `run`.
std::vector<std::string> RecordedRunCells(const RecordedRun& run) {
  const bool atWork = run.outcome == kOutcomeInProgress;
  const std::string classes =
      atWork ? std::string() : "完成 " + std::to_string(run.done) + "／勾選 " + std::to_string(run.classes.size());
  // Needs a run with at least one class, as GroupRuns makes them; front() of an empty list is
  // undefined. The options of this first class stand for the whole run.
  const RunHistoryEntry& first = run.classes.front();
  return {RecordTimeStamp(run.startedAt),
          RecordTimeStamp(run.endedAt),
          atWork ? std::string("處理中") : KindText(run.kind),
          run.branch,
          atWork ? first.classNo : classes,
          RecordMonthText(run.feeYmText, run.feeYm),
          run.userId,
          run.computer,
          HistoryOutcomeText(run.outcome),
          "",
          "",
          "",
          "",
          atWork ? std::string() : HistoryOptionsText(first),
          "",
          run.runId};
}

// Kind, computer, options and run id are blank here because the run's line above carries them. The
// user cell is filled only for a class at work, with its holder.
std::vector<std::string> RecordedClassCells(const RunHistoryEntry& e) {
  const ReportTableRow figures = FigureCells(e);
  return {RecordTimeStamp(e.startedAt),
          RecordTimeStamp(e.endedAt),
          "",
          e.branch,
          e.classNo,
          RecordMonthText(e.feeYmText, e.feeYm),
          e.outcome == kOutcomeInProgress ? e.holder : std::string(),
          "",
          HistoryOutcomeText(e.outcome),
          figures.students,
          figures.lines,
          figures.receivable,
          figures.offset,
          "",
          ReasonText(e),
          ""};
}

std::string RunHistoryTableText(const std::vector<RunHistoryEntry>& entries) {
  if (entries.empty()) return "沒有符合的轉檔紀錄\n";
  std::vector<std::vector<std::string>> lines = {RunHistoryHeads()};
  for (const RecordedRun& run : GroupRuns(entries)) {
    lines.push_back(RecordedRunCells(run));
    // A run at work is a single class, already named on the line just added, so nothing goes
    // beneath it.
    if (run.outcome == kOutcomeInProgress) continue;
    for (const RunHistoryEntry& e : run.classes) {
      std::vector<std::string> cells = RecordedClassCells(e);
      // Beneath its run.
      cells[4] = "└ " + cells[4];
      lines.push_back(std::move(cells));
    }
  }
  return AlignedTableText(lines);
}

// The values of a run are repeated on the line of each of its classes, so every line can be sorted
// or filtered alone. With no entries the heads still come out. The 21 fixed heads and the fields
// below must match one for one.
std::string RunHistoryCsv(const std::vector<RunHistoryEntry>& entries) {
  std::string csv = "\xEF\xBB\xBF";  // the byte-order mark
  std::vector<std::string> heads = {"執行代號", "類別代碼", "類別", "使用者", "電腦", "程序", "開始時間",
                                    "結束時間", "分校", "班級", "月份（輸入）", "月份", "加入收費項目",
                                    "排除收費項目", "新價註記", "學生", "結果代碼", "結果", "處理中者",
                                    "失敗步驟", "原因"};
  for (const FigureColumn& column : FigureColumns()) heads.push_back(std::string(column.name) + "（前）");
  for (const FigureColumn& column : FigureColumns()) heads.push_back(std::string(column.name) + "（後）");
  csv += CsvLine(heads);
  for (const RunHistoryEntry& e : entries) {
    std::vector<std::string> fields = {e.runId,
                                       e.kind,
                                       KindText(e.kind),
                                       e.userId,
                                       e.computer,
                                       e.processId ? std::to_string(e.processId) : std::string(),
                                       RecordTimeStamp(e.startedAt),
                                       RecordTimeStamp(e.endedAt),
                                       e.branch,
                                       e.classNo,
                                       e.feeYmText,
                                       e.feeYm,
                                       e.addFeeKind,
                                       e.delFeeKind,
                                       e.priceMark,
                                       e.studNo,
                                       e.outcome,
                                       HistoryOutcomeWord(e.outcome),
                                       e.holder,
                                       e.failedStep,
                                       e.reason};
    for (const std::optional<MonthFigures>* figures : {&e.before, &e.after}) {
      if (*figures) {
        for (std::string& field : FigureFields(**figures)) fields.push_back(std::move(field));
      } else {
        // One filler for each figure column: without them, a class with no figures before would
        // show its figures after under the wrong heads.
        fields.insert(fields.end(), FigureColumns().size(), std::string(kNotMeasured));
      }
    }
    csv += CsvLine(fields);
  }
  return csv;
}

// The keys failedStep, reason, before and after appear only when there is something to tell, so
// whoever reads the file must expect them to be absent. No entries give an empty `runs` list.
std::string RunHistoryJson(const std::vector<RunHistoryEntry>& entries) {
  nlohmann::json runs = nlohmann::json::array();
  for (const RecordedRun& run : GroupRuns(entries)) {
    nlohmann::json classes = nlohmann::json::array();
    for (const RunHistoryEntry& e : run.classes) {
      nlohmann::json entry = {{"classNo", e.classNo},
                              {"outcome", e.outcome},
                              {"startedAt", RecordTimeStamp(e.startedAt)},
                              {"endedAt", RecordTimeStamp(e.endedAt)}};
      // The lock row of a class at work carries neither process nor options, so these keys are
      // left out instead of being written as 0 and empty text.
      if (e.outcome == kOutcomeInProgress) {
        entry["holder"] = e.holder;
      } else {
        entry["processId"] = e.processId;
        entry["options"] = {{"addFeeKinds", e.addFeeKind},
                            {"dropFeeKinds", e.delFeeKind},
                            {"priceMark", e.priceMark},
                            {"student", e.studNo}};
      }
      if (!e.failedStep.empty()) entry["failedStep"] = e.failedStep;
      if (!e.reason.empty()) entry["reason"] = e.reason;
      if (e.before) entry["before"] = FiguresJson(*e.before);
      if (e.after) entry["after"] = FiguresJson(*e.after);
      classes.push_back(std::move(entry));
    }
    // For a class at work runId and kind are empty and userId is the holder, as GroupRuns sets
    // them.
    nlohmann::json shown = {{"runId", run.runId},
                            {"kind", run.kind},
                            {"userId", run.userId},
                            {"computer", run.computer},
                            {"branch", run.branch},
                            {"feeMonth", run.feeYmText},
                            {"storedFeeMonth", run.feeYm},
                            {"startedAt", RecordTimeStamp(run.startedAt)},
                            {"endedAt", RecordTimeStamp(run.endedAt)},
                            {"outcome", run.outcome},
                            {"classesDone", run.done},
                            {"classesTicked", run.classes.size()},
                            {"classes", std::move(classes)}};
    runs.push_back(std::move(shown));
  }
  // dump throws when a text in the tree is not valid UTF-8.
  return nlohmann::json{{"runs", std::move(runs)}}.dump(2) + "\n";
}

}  // namespace tq
