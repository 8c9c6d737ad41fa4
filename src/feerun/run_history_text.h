#pragma once
// The run record as people read it (轉檔紀錄): a table for the batch's
// output and the screen's window, newest first, and all of it as CSV
// (UTF-8 with a byte-order mark) or JSON for a file.
#include <string>
#include <vector>

#include "feerun/run_history.h"

namespace tq {

// A time of the record as a clerk reads it: 114/03/01 10:15:07, local time.
std::string RecordTimeText(long long secondsSince1970);
// The same for a file: 2025-03-01T10:15:07+08:00.
std::string RecordTimeStamp(long long secondsSince1970);

// 完成, 失敗, 拒絕, 處理中.
std::string HistoryOutcomeWord(const RunHistoryEntry& entry);
// The options a run was given: "加 K1,K2；減 D1；新價 *；學生 S1"; empty for none.
std::string HistoryOptionsText(const RunHistoryEntry& entry);

std::vector<std::string> RunHistoryHeads();
// One line of cells per entry, in the order of RunHistoryHeads.
std::vector<std::vector<std::string>> RunHistoryRows(const std::vector<RunHistoryEntry>& entries);

// The table, or one line saying there is nothing on record.
std::string RunHistoryTableText(const std::vector<RunHistoryEntry>& entries);
std::string RunHistoryCsv(const std::vector<RunHistoryEntry>& entries);
std::string RunHistoryJson(const std::vector<RunHistoryEntry>& entries);

}  // namespace tq
