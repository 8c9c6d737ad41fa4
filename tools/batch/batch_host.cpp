#include "batch/batch_host.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "startup/launch_and_wait.h"

namespace tq::batch {
namespace {

constexpr const char* kPausePercentVariable = "TQ47150_PAUSE_PERCENT";

// The share of each pause that is slept: all of it unless the variable
// names a whole number from 1 to 100.
int PausePercent() {
  const char* set = std::getenv(kPausePercentVariable);
  if (set == nullptr || *set == '\0') return 100;
  char* end = nullptr;
  const long percent = std::strtol(set, &end, 10);
  if (*end != '\0' || percent < 1 || percent > 100) return 100;
  return static_cast<int>(percent);
}

}  // namespace

BatchHost::BatchHost(bool pauses, BatchMessages& messages, BatchProgress& progress)
    : pauses_(pauses), pausePercent_(PausePercent()), messages_(messages), progress_(progress) {}

void BatchHost::ShowMessage(std::string_view text, std::string_view caption, MessageIcon) {
  // The boxes break their lines with a carriage return alone.
  std::string shown(text);
  // A bare carriage return on a terminal would let each line overwrite the one before.
  for (char& c : shown) {
    if (c == '\r') c = '\n';
  }
  const std::string_view title = caption.empty() ? kAppTitle : caption;
  messages_.Tell("[" + std::string(title) + "] " + shown);
}

bool BatchHost::AskYesNo(std::string_view text, std::string_view caption) {
  ShowMessage(std::string(text) + "\n（無人回答，視為「否」）", caption, MessageIcon::None);
  return false;
}

void BatchHost::Pause(int milliseconds) {
  if (pauses_ && milliseconds > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds * pausePercent_ / 100));
  }
}

bool BatchHost::LaunchAndWait(const std::string& programPath, const std::string& argumentText) {
  // The tq:: is needed: without it the name finds this method, which would call itself without
  // end.
  return tq::LaunchAndWait(programPath, argumentText);
}

}  // namespace tq::batch
