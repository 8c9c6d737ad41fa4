// 檢查設定 of the 資料 menu, and of start-up's error boxes: the site's check
// the batch runs with --check, its findings in one box, a line each, the
// summary last.
#include <string>
#include <vector>

#include "common/host.h"
#include "data/data_access.h"
#include "screen/busy_pointer.h"
#include "screen/main_window.h"
#include "screen/qt_host.h"
#include "screen/screen_start.h"
#include "screen/toolbar_menus.h"
#include "startup/site_check.h"

namespace tq {

SiteCheckShown ShownSiteCheck(const SiteCheckRequest& request, Host& host) {
  const std::vector<SiteFinding> findings = CheckSite(request, host);
  SiteCheckShown shown;
  for (const SiteFinding& finding : findings) shown.text += FindingLine(finding) + "\r";
  shown.text += "\r" + SiteCheckSummary(findings);
  shown.holds = SiteHolds(findings);
  return shown;
}

void frmTQ47150::CheckSiteSettings() {
  SiteCheckShown shown;
  {
    BusyPointer busy;
    const ProgramContext& context = data_.Context();
    const ProgramFolderChoice folders = folderChoice_ ? *folderChoice_ : ProgramFolderChoice{.given = context.AppFolder, .executable = {}};
    shown = ShownSiteCheck({.folders = folders, .argumentText = FeeKindSetupArguments(context)}, host_);
  }
  host_.ShowMessage(shown.text, kSiteCheckCaption, shown.holds ? MessageIcon::Information : MessageIcon::Warning);
}

}  // namespace tq
