#pragma once
// What the core asks of whoever runs it: the screen, the batch and the tests
// each plug in their own. The core itself never opens a dialog.
#include <string>
#include <string_view>

namespace tq {

// The application title, the caption of every box that names no caption.
inline constexpr std::string_view kAppTitle = "學費管理--學生收費整批複製結轉";

enum class MessageIcon { None, Information, Warning, Error };

class Host {
 public:
  virtual ~Host() = default;
  // A modal box with a single OK button.
  virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
  // A modal box with OK and one more button named `offer`, OK the
  // default; true when the clerk chose the offer. A host without a screen
  // shows the box alone.
  virtual bool ShowMessageOffering(std::string_view text, std::string_view caption, MessageIcon icon,
                                   std::string_view /*offer*/) {
    ShowMessage(text, caption, icon);
    return false;
  }
  // A modal box with the buttons 是 and 否, 否 the default; true on 是.
  // Asked before something is written that is most likely a mistake.
  virtual bool AskYesNo(std::string_view text, std::string_view caption) = 0;
  // Let pending screen events through once (repaint, progress timer).
  virtual void PumpMessages() = 0;
  // Sleep between the run's statements; a batch without pauses returns at once.
  virtual void Pause(int milliseconds) = 0;
  // Start another program of the system and wait until it has ended.
  // False when it could not be started.
  virtual bool LaunchAndWait(const std::string& programPath, const std::string& argumentText) = 0;
};

// Another host's boxes, events and programs without its pauses: a pause
// only lets events through. A preview, which writes nothing to pace,
// runs on it.
class HostWithoutPauses : public Host {
 public:
  explicit HostWithoutPauses(Host& paced) : paced_(paced) {}
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
    paced_.ShowMessage(text, caption, icon);
  }
  bool ShowMessageOffering(std::string_view text, std::string_view caption, MessageIcon icon,
                           std::string_view offer) override {
    return paced_.ShowMessageOffering(text, caption, icon, offer);
  }
  bool AskYesNo(std::string_view text, std::string_view caption) override { return paced_.AskYesNo(text, caption); }
  void PumpMessages() override { paced_.PumpMessages(); }
  void Pause(int) override { paced_.PumpMessages(); }
  bool LaunchAndWait(const std::string& programPath, const std::string& argumentText) override {
    return paced_.LaunchAndWait(programPath, argumentText);
  }

 private:
  Host& paced_;
};

// Pump events, then pause: the pacing after most statements of a class run.
inline void YieldAndPause(Host& host, int milliseconds) {
  host.PumpMessages();
  if (milliseconds > 0) host.Pause(milliseconds);
}

}  // namespace tq
