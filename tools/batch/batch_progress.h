#pragma once
// How far the run has come, told as the class loop works: on a terminal
// one line "正在處理...E9401（3/7）已用 0:21，約剩 0:28", redrawn while a
// class runs; elsewhere one line "正在處理...E9401（3/7）" as each class
// starts, without times, so that a log of one run reads like another's.
#include <chrono>
#include <string>
#include <string_view>

#include "batch/batch_messages.h"
#include "feerun/class_loop.h"
#include "feerun/run_pace.h"

namespace tq::batch {

class BatchProgress : public ClassLoopObserver {
 public:
  explicit BatchProgress(BatchMessages& messages) : messages_(messages) {}

  void ClassStarting(const ClassPosition& at) override;
  void ClassWaiting(const ClassPosition& at, std::string_view why) override;
  void ClassEnded(const ClassPosition& at, const ClassRunOutcome& outcome) override;
  // A signal asked the run to stop (batch/batch_signals.h).
  bool StopRequested() override;

  // The time on the progress line moves on; at most once a second. The
  // batch's host calls it between the run's statements.
  void Tick();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw();
  // Says once that the run stops after the class at work.
  void TellStopping();

  BatchMessages& messages_;
  ClassPosition at_;
  RunPace pace_;
  Clock::time_point drawn_;
  bool stoppingTold_ = false;
};

}  // namespace tq::batch
