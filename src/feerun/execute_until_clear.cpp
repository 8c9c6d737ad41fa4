/*
 * Runs statements through DataAccess and turns a false result into ClassRunStopped, which ends the
 * step at once. ExecuteUntilClear executes first and counts afterwards. Its statement must
 * therefore bear being repeated and matching nothing.
 */
#include "feerun/execute_until_clear.h"

#include "common/host.h"
#include "common/number_text.h"
#include "data/data_access.h"

namespace tq {

void ExecuteOrStop(DataAccess& data, const std::string& statement) {
  if (!data.ExecuteStatement(statement)) throw ClassRunStopped(std::string(kStatementRefused));
}

long long QueryCount(DataAccess& data, const std::string& countQuery) {
  return ReadWholeNumber(data.QueryScalar(countQuery));
}

void ExecuteUntilClear(DataAccess& data, const std::string& statement, const std::string& countQuery,
                       const ClearPacing& pacing, std::string_view what) {
  Host& host = data.HostInterface();
  ExecuteOrStop(data, statement);
  if (pacing.pumpAfterFirst) host.PumpMessages();
  if (pacing.firstPause > 0) host.Pause(pacing.firstPause);

  long long left = QueryCount(data, countQuery);
  for (int repeats = 0; left > 0; ++repeats) {
    // Checked before the repeat, so a step that never clears executes 51 times, the first plus 50
    // repeats, and a count of 0 after the last repeat still passes.
    if (repeats == kMaxClearRepeats) {
      throw ClassRunStopped("「" + std::string(what) + "」重複執行 " + std::to_string(kMaxClearRepeats) +
                            " 次後仍有 " + std::to_string(left) + " 筆資料未處理");
    }
    ExecuteOrStop(data, statement);
    if (pacing.pauseBeforePumpOnRepeat) {
      host.Pause(kRepeatPause);
      host.PumpMessages();
    } else {
      host.PumpMessages();
      host.Pause(kRepeatPause);
    }
    left = QueryCount(data, countQuery);
  }
}

}  // namespace tq
