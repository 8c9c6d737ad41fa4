/*
 * Answers a fee run's requests for boxes, questions, pauses and program launches where there is no
 * screen. A question is told the same way as a box.
 */
#include "batch/batch_host.h"

#include <chrono>
#include <string>
#include <thread>

#include "startup/launch_and_wait.h"

namespace tq::batch {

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
  if (pauses_ && milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool BatchHost::LaunchAndWait(const std::string& programPath, const std::string& argumentText) {
  // The tq:: is needed: without it the name finds this method, which would call itself without
  // end.
  return tq::LaunchAndWait(programPath, argumentText);
}

}  // namespace tq::batch
