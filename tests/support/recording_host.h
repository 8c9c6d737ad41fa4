#pragma once
// The tests' host: answers at once and keeps every box it was shown.
#include <string>
#include <vector>

#include "common/host.h"

namespace tq::test {

struct ShownBox {
  std::string text;
  std::string caption;
  MessageIcon icon;
};

struct Launch {
  std::string program;
  std::string arguments;
};

class RecordingHost : public Host {
 public:
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  // Keeps the box and its offer and gives `takeOffer`.
  bool ShowMessageOffering(std::string_view text, std::string_view caption, MessageIcon icon,
                           std::string_view offer) override;
  // Keeps the question and gives `answer`.
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  void PumpMessages() override { ++pumps; }
  void Pause(int milliseconds) override { pauses.push_back(milliseconds); }
  bool LaunchAndWait(const std::string& programPath, const std::string& argumentText) override;

  std::vector<ShownBox> boxes;
  std::vector<std::string> offers;  // the offers of the boxes that had one
  bool takeOffer = false;
  std::vector<ShownBox> questions;
  // 是 unless a test says otherwise: a run goes on as the clerk who meant
  // the month would let it.
  bool answer = true;
  std::vector<int> pauses;
  int pumps = 0;
  std::vector<Launch> launches;
  bool launchResult = true;
};

}  // namespace tq::test
