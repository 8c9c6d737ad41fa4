#pragma once
// The run of the ticked classes behind "開始轉檔": every ticked class in grid
// order, the status panel naming the class at work and how far the run has
// come, the progress bar as a sign of life, and at the end the closing
// message, the totals in the status panel and the report window. A class
// whose run fails does not stop the others; the failed classes are named at
// the end, and "處理完成 " is said only when every class was done. "查詢"
// previews the same classes: each is run, counted and undone, and the
// report window shows what the run would write.
#include <string>
#include <vector>

#include "feerun/class_loop.h"
#include "feerun/run_report.h"

namespace tq {

// "正在處理... E9401（3/7）": the class at work, as the n-th of the run.
std::string ProgressStatus(const ClassPosition& at);
// The same while the class waits for its turn or is run again.
std::string WaitingStatus(const ClassPosition& at, std::string_view why);

// The status panel's text after a run or a preview with at least one
// class: "處理完成：7 班，應收 1,240,000"; "試算完成：7 班，應收 1,234,500 →
// 1,240,000（未寫入）"; "撤銷完成：3 班，應收 1,240,000 → 0"; with failed
// classes "轉檔未完成：2 個班級失敗" or "試算未完成：2 個班級失敗"; a run the
// clerk stopped says so (StoppedText).
std::string RunEndStatus(const RunReport& report);

// "已停止：2 班完成，1 班未處理（已停止）": a run the clerk stopped.
std::string StoppedText(const RunReport& report);

// The status panel's text after a run with failed classes.
std::string FailedClassesStatus(int failedCount);

}  // namespace tq
