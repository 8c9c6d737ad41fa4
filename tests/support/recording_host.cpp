/*
 * Each call copies its arguments into a list the test reads afterwards and returns a result the
 * test set beforehand, so nothing blocks.
 */
#include "support/recording_host.h"

namespace tq::test {

void RecordingHost::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  boxes.push_back({std::string(text), std::string(caption), icon});
}

bool RecordingHost::ShowMessageOffering(std::string_view text, std::string_view caption, MessageIcon icon,
                                        std::string_view offer) {
  boxes.push_back({std::string(text), std::string(caption), icon});
  // Plain boxes add nothing here, so indexes differ: after one plain box and one with an offer,
  // offers[0] belongs to boxes[1].
  offers.emplace_back(offer);
  return takeOffer;
}

bool RecordingHost::AskYesNo(std::string_view text, std::string_view caption) {
  questions.push_back({std::string(text), std::string(caption), MessageIcon::None});
  return answer;
}

bool RecordingHost::LaunchAndWait(const std::string& programPath, const std::string& argumentText) {
  launches.push_back({programPath, argumentText});
  return launchResult;
}

}  // namespace tq::test
