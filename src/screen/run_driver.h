#pragma once
// The run of the ticked classes behind "開始轉檔": every ticked class in grid
// order, the status panel naming the class at work, the progress bar as a
// sign of life, and at the end the closing message. A class whose run fails
// does not stop the others; the failed classes are named at the end, and
// "處理完成 " is said only when every class was done.
#include <string>

namespace tq {

// The status panel's text after a run with failed classes.
std::string FailedClassesStatus(int failedCount);

}  // namespace tq
