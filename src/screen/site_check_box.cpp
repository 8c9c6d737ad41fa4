// 檢查設定 of the 資料 menu: the site's check the batch runs with --check,
// its findings in one box, a line each, the summary last.
#include <string>
#include <vector>

#include "common/host.h"
#include "data/data_access.h"
#include "screen/busy_pointer.h"
#include "screen/main_window.h"
#include "screen/toolbar_menus.h"
#include "startup/site_check.h"

namespace tq {

void frmTQ47150::CheckSiteSettings() {
  std::vector<SiteFinding> findings;
  {
    BusyPointer busy;
    const ProgramContext& context = data_.Context();
    const ProgramFolderChoice folders = folderChoice_ ? *folderChoice_ : ProgramFolderChoice{.given = context.AppFolder, .executable = {}};
    findings = CheckSite({.folders = folders, .argumentText = FeeKindSetupArguments(context)}, host_);
  }
  std::string text;
  for (const SiteFinding& finding : findings) text += FindingLine(finding) + "\r";
  text += "\r" + SiteCheckSummary(findings);
  host_.ShowMessage(text, kSiteCheckCaption, SiteHolds(findings) ? MessageIcon::Information : MessageIcon::Warning);
}

}  // namespace tq
