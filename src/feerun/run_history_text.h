#pragma once
// The run record as people read it (轉檔紀錄): each run on a line of its
// own with its classes beneath, for the batch's output and the screen's
// window, and all of it as CSV (UTF-8 with a byte-order mark, a line a
// class) or JSON (the runs, each with its classes) for a file. Every form
// writes a value one way: times in ISO 8601 with their zone, the month as
// typed beside the month as stored, outcomes as codes (the text forms with
// the word beside them).
#include <string>
#include <vector>

#include "feerun/run_history.h"

namespace tq {

// The month as typed beside the month as stored: "94/05（200505）".
std::string RecordMonthText(const std::string& feeYmText, const std::string& feeYm);
// How a class or a run ended in a word: 完成, 處理中.
std::string HistoryOutcomeWord(const std::string& outcome);
// The code with its word: "DONE 完成",
// "IN_PROGRESS 處理中".
std::string HistoryOutcomeText(const std::string& outcome);
// The options a run was given: "加 K1,K2；減 D1；新價 *；學生 S1"; empty for none.
std::string HistoryOptionsText(const RunHistoryEntry& entry);

std::vector<std::string> RunHistoryHeads();
// A run's line and its classes' lines, in the order of RunHistoryHeads.
std::vector<std::string> RecordedRunCells(const RecordedRun& run);
std::vector<std::string> RecordedClassCells(const RunHistoryEntry& entry);

// The table, or one line saying there is nothing on record.
std::string RunHistoryTableText(const std::vector<RunHistoryEntry>& entries);
std::string RunHistoryCsv(const std::vector<RunHistoryEntry>& entries);
std::string RunHistoryJson(const std::vector<RunHistoryEntry>& entries);

}  // namespace tq
