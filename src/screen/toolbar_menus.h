#pragma once
// The commands outside the work areas: the two toolbars, the menus, the
// close box, the help document and the fee-kind setup program. Both files
// outside the program are named from the program folder.
#include <string>
#include <string_view>

namespace tq {

struct ProgramContext;

// The caption of 檢查設定's box.
inline constexpr std::string_view kSiteCheckCaption = "檢查設定";

// The site's own help document, kept beside the program folder.
std::string HelpDocumentPath(const std::string& appFolder);
// The clerk's guide that comes with the program, opened when the site has
// no help document of its own: in the share folder beside the executable's
// folder, where the build and the package both put it.
std::string ClerkGuidePath(const std::string& executableFolder);
std::string FeeKindSetupPath(const std::string& appFolder);
// This program's four command-line values, joined by single blanks.
std::string FeeKindSetupArguments(const ProgramContext& context);

}  // namespace tq
