/*
 * Turns history entries into text in three forms: an aligned table, CSV and JSON. The table is
 * built from RunHistoryRows, whose cells are already worded for reading, while CSV and JSON take
 * the entries' fields directly and give times with their offset from UTC. All three treat a class
 * at work apart, since it has a holder but no run identity or end time. Headings and cells are
 * matched by position alone, so a column must be added at the same place in both.
 */
#include "feerun/run_history_text.h"

#include <nlohmann/json.hpp>

#include <ctime>

#include "common/value_forms.h"
#include "feerun/run_record.h"
#include "feerun/run_report_text.h"

namespace tq {
namespace {

std::tm LocalTime(long long secondsSince1970) {
  const std::time_t at = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  // The _r form fills the caller's own struct instead of a buffer shared by the whole process.
  localtime_r(&at, &local);
  return local;
}

std::string Formatted(const std::tm& at, const char* format) {
  char text[64];
  // strftime returns 0 when the text does not fit, and the result is then empty; the formats used
  // here stay well within 64 characters.
  const size_t length = std::strftime(text, sizeof text, format, &at);
  return std::string(text, length);
}

// The figures' cells, before → after, each — where it was not counted.
ReportTableRow FigureCells(const RunHistoryEntry& e) { return ReportTableRowOf("", "", e.before, e.after); }

std::string WhoText(const RunHistoryEntry& e) {
  // The user is known only from the record row; a class at work has just the name in its lock row.
  if (e.outcome == kOutcomeInProgress) return e.holder;
  return e.userId;
}

std::string WhereText(const RunHistoryEntry& e) {
  if (e.outcome == kOutcomeInProgress) return "";
  return e.computer + "（" + std::to_string(e.processId) + "）";
}

std::string ReasonText(const RunHistoryEntry& e) {
  // Without a step the reason stands alone, with no colon before it.
  if (e.failedStep.empty()) return e.reason;
  return e.failedStep + "：" + e.reason;
}

nlohmann::json FiguresJson(const MonthFigures& figures) {
  nlohmann::json object = nlohmann::json::object();
  const std::vector<std::string> fields = FigureFields(figures);
  for (size_t i = 0; i < fields.size(); ++i) {
    // FigureFields and FigureColumns share one order, so index i names the same figure in both.
    const FigureColumn& column = FigureColumns()[i];
    // Amounts stay strings, so their decimals are not rounded by a binary floating-point number;
    // counts become JSON integers.
    object[column.key] = column.amount ? nlohmann::json(fields[i]) : nlohmann::json(std::stoll(fields[i]));
  }
  return object;
}

}  // namespace

std::string RecordTimeText(long long secondsSince1970) {
  // Zero stands for no time, as in the end of a class at work, and would otherwise print as a day
  // in 1970.
  if (secondsSince1970 <= 0) return "";
  const std::tm at = LocalTime(secondsSince1970);
  // The date goes through its eight-digit form: 20250301 becomes 114/03/01, and the time of day is
  // added after it.
  return FormatRocDate(ToRocDate(Formatted(at, "%Y%m%d"))) + Formatted(at, " %H:%M:%S");
}

std::string RecordTimeStamp(long long secondsSince1970) {
  if (secondsSince1970 <= 0) return "";
  std::string stamp = Formatted(LocalTime(secondsSince1970), "%Y-%m-%dT%H:%M:%S%z");
  // +0800 is written +08:00.
  if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
  return stamp;
}

std::string HistoryOutcomeWord(const RunHistoryEntry& entry) {
  if (entry.outcome == kOutcomeInProgress) return "處理中";
  if (entry.outcome == kOutcomeDone) return "完成";
  if (entry.outcome == kOutcomeRefused) return "拒絕";
  // Any other code also ends here, not only the one for a failed run.
  return "失敗";
}

std::string HistoryOptionsText(const RunHistoryEntry& e) {
  std::string text;
  auto add = [&](const char* label, const std::string& value) {
    if (value.empty()) return;
    // The separator goes in front of each option but the first, so skipped empty ones leave no
    // stray mark.
    text += (text.empty() ? "" : "；") + std::string(label) + " " + value;
  };
  add("加", e.addFeeKind);
  add("減", e.delFeeKind);
  add("新價", e.priceMark);
  add("學生", e.studNo);
  return text;
}

std::vector<std::string> RunHistoryHeads() {
  return {"開始時間", "結束時間", "類別", "分校", "班級", "月份", "使用者", "電腦（程序）", "結果",
          "收費學生", "費用明細", "應收金額", "沖銷預收（金額）", "選項", "失敗步驟：原因"};
}

std::vector<std::vector<std::string>> RunHistoryRows(const std::vector<RunHistoryEntry>& entries) {
  std::vector<std::vector<std::string>> rows;
  for (const RunHistoryEntry& e : entries) {
    const ReportTableRow figures = FigureCells(e);
    // The fifteen cells follow RunHistoryHeads one by one. The kind is empty for a class at work
    // and is not looked up.
    rows.push_back({RecordTimeText(e.startedAt), RecordTimeText(e.endedAt),
                    e.kind.empty() ? std::string() : RunKindWord(e.kind), e.branch, e.classNo, e.feeYmText,
                    WhoText(e), WhereText(e), HistoryOutcomeWord(e), figures.students, figures.lines,
                    figures.receivable, figures.offset, HistoryOptionsText(e), ReasonText(e)});
  }
  return rows;
}

std::string RunHistoryTableText(const std::vector<RunHistoryEntry>& entries) {
  if (entries.empty()) return "沒有符合的轉檔紀錄\n";
  std::vector<std::vector<std::string>> lines = {RunHistoryHeads()};
  for (std::vector<std::string>& row : RunHistoryRows(entries)) lines.push_back(std::move(row));
  return AlignedTableText(lines);
}

std::string RunHistoryCsv(const std::vector<RunHistoryEntry>& entries) {
  // Spreadsheet programs recognise the file as UTF-8 by this mark and might otherwise misread the
  // Chinese text.
  std::string csv = "\xEF\xBB\xBF";  // the byte-order mark
  std::vector<std::string> heads = {"執行代號", "類別", "使用者", "電腦", "程序", "開始時間", "結束時間",
                                    "分校", "班級", "月份（輸入）", "月份", "加入收費項目", "排除收費項目",
                                    "新價註記", "學生", "結果", "處理中者", "失敗步驟", "原因"};
  // All the figures before come first, then all the figures after; the loop over the two groups
  // below keeps the same order.
  for (const FigureColumn& column : FigureColumns()) heads.push_back(std::string(column.name) + "（前）");
  for (const FigureColumn& column : FigureColumns()) heads.push_back(std::string(column.name) + "（後）");
  csv += CsvLine(heads);
  for (const RunHistoryEntry& e : entries) {
    // Nineteen fields in the order of the nineteen fixed heads above. A process number of 0 means
    // none and leaves its cell empty.
    std::vector<std::string> fields = {e.runId,
                                       e.kind.empty() ? std::string() : RunKindWord(e.kind),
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
                                       HistoryOutcomeWord(e),
                                       e.holder,
                                       e.failedStep,
                                       e.reason};
    for (const std::optional<MonthFigures>* figures : {&e.before, &e.after}) {
      if (*figures) {
        for (std::string& field : FigureFields(**figures)) fields.push_back(std::move(field));
      } else {
        // A group that was not counted still fills all its columns; otherwise the figures after
        // would slide under the heads of those before.
        fields.insert(fields.end(), FigureColumns().size(), std::string(kNotMeasured));
      }
    }
    csv += CsvLine(fields);
  }
  return csv;
}

std::string RunHistoryJson(const std::vector<RunHistoryEntry>& entries) {
  nlohmann::json runs = nlohmann::json::array();
  for (const RunHistoryEntry& e : entries) {
    // The outcome is written as its stored code, not as the Chinese word that the table and the
    // CSV show.
    nlohmann::json entry = {{"branch", e.branch},       {"classNo", e.classNo},
                            {"feeMonth", e.feeYmText},  {"storedFeeMonth", e.feeYm},
                            {"outcome", e.outcome},     {"startedAt", RecordTimeStamp(e.startedAt)}};
    // A class at work gets its holder and leaves out the run's keys, rather than giving them empty
    // or zero values.
    if (e.outcome == kOutcomeInProgress) {
      entry["holder"] = e.holder;
    } else {
      entry["runId"] = e.runId;
      entry["kind"] = e.kind;
      entry["userId"] = e.userId;
      entry["computer"] = e.computer;
      entry["processId"] = e.processId;
      entry["endedAt"] = RecordTimeStamp(e.endedAt);
      entry["options"] = {{"addFeeKinds", e.addFeeKind},
                          {"dropFeeKinds", e.delFeeKind},
                          {"priceMark", e.priceMark},
                          {"student", e.studNo}};
    }
    // A missing key means there was nothing to tell: no failed step, no reason, or figures that
    // were not counted.
    if (!e.failedStep.empty()) entry["failedStep"] = e.failedStep;
    if (!e.reason.empty()) entry["reason"] = e.reason;
    if (e.before) entry["before"] = FiguresJson(*e.before);
    if (e.after) entry["after"] = FiguresJson(*e.after);
    runs.push_back(std::move(entry));
  }
  // dump throws on text that is not valid UTF-8, so the entries must hold valid UTF-8 by now.
  return nlohmann::json{{"runs", std::move(runs)}}.dump(2) + "\n";
}

}  // namespace tq
