#pragma once
// What the core asks of the screen, answered with Qt: message boxes with a
// single OK button, questions with 是 and 否, the event pump and the pauses of a run (during which the
// window keeps painting and the progress bar keeps moving), and starting
// the fee-kind setup program.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "common/host.h"

namespace tq {

// The site's check as a box shows it: its findings, a line each, and
// whether they all hold.
struct SiteCheckShown {
  std::string text;
  bool holds = false;
};
using SiteCheck = std::function<SiteCheckShown()>;

inline constexpr const char* kSiteCheckButton = "檢查設定";

class QtHost : public Host {
 public:
  // Boxes are centred over the window while it is enabled.
  void SetWindow(QWidget* window) { window_ = window; }
  // Before the window is there a clerk cannot reach 資料 → 檢查設定: each
  // error box of start-up offers the check itself, and shows its findings
  // when asked.
  void OfferSiteCheck(SiteCheck check) { siteCheck_ = std::move(check); }

  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  bool ShowMessageOffering(std::string_view text, std::string_view caption, MessageIcon icon,
                           std::string_view offer) override;
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  void PumpMessages() override;
  void Pause(int milliseconds) override;
  bool LaunchAndWait(const std::string& programPath, const std::string& argumentText) override;

 private:
  QWidget* BoxParent() const;
  // Shows the box modally; the standard button it was answered with.
  static int ShowBox(QMessageBox& box);

  QPointer<QWidget> window_;
  SiteCheck siteCheck_;
};

// The box ShowMessage shows, for a screenshot: with a button for `offer`
// beside OK unless it is empty.
std::unique_ptr<QMessageBox> MessageBox(std::string_view text, std::string_view caption, MessageIcon icon,
                                        std::string_view offer, QWidget* parent = nullptr);

// Box texts break their lines with CR; a Qt label breaks at LF.
QString BoxText(std::string_view text);

}  // namespace tq
