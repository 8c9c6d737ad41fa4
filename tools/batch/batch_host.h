#pragma once
// The batch's host: boxes go to stderr as "[caption] text", there is no
// screen to pump, and the pauses sleep unless --no-pause was given.
#include "common/host.h"

namespace tq::batch {

class BatchHost : public Host {
 public:
  explicit BatchHost(bool pauses) : pauses_(pauses) {}
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  void PumpMessages() override {}
  void Pause(int milliseconds) override;
  bool LaunchAndWait(const std::string& programPath, const std::string& argumentText) override;

 private:
  bool pauses_;
};

}  // namespace tq::batch
