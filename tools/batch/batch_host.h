#pragma once
// The batch's host: boxes go to standard error as
// "tq47150-batch: [caption] text", there is no screen to pump (the
// progress line's time moves on instead), and the pauses sleep unless
// --no-pause was given. TQ47150_PAUSE_PERCENT (1 to 100) shortens every
// pause to that share of it, so that a test keeps the run's rhythm in less
// time; it never lengthens one.
#include "batch/batch_messages.h"
#include "batch/batch_progress.h"
#include "common/host.h"

namespace tq::batch {

class BatchHost : public Host {
 public:
  BatchHost(bool pauses, BatchMessages& messages, BatchProgress& progress);
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  // Nobody is there to answer: the question is told and answered 否.
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  void PumpMessages() override { progress_.Tick(); }
  void Pause(int milliseconds) override;
  bool LaunchAndWait(const std::string& programPath, const std::string& argumentText) override;

 private:
  bool pauses_;
  int pausePercent_;
  BatchMessages& messages_;
  BatchProgress& progress_;
};

}  // namespace tq::batch
