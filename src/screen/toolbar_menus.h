#pragma once
// The commands outside the work areas: the two toolbars, the menus, the
// close box, the help document and the fee-kind setup program. Both files
// outside the program are named from the program folder.
#include <string>

namespace tq {

struct ProgramContext;

std::string HelpDocumentPath(const std::string& appFolder);
std::string FeeKindSetupPath(const std::string& appFolder);
// This program's four command-line values, joined by single blanks.
std::string FeeKindSetupArguments(const ProgramContext& context);

}  // namespace tq
