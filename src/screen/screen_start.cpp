#include "screen/screen_start.h"

#include <cstring>

#include "data/data_access.h"
#include "data/site_files.h"
#include "feerun/branch_lists.h"
#include "screen/main_window.h"
#include "startup/startup.h"

namespace tq {

ScreenArguments ReadScreenArguments(int argc, const char* const* argv) {
  ScreenArguments arguments;
  int first = 1;
  if (argc >= 3 && std::strcmp(argv[1], "--app-folder") == 0) {
    arguments.appFolder = argv[2];
    if (arguments.appFolder.empty() || arguments.appFolder.back() != '/') arguments.appFolder += '/';
    first = 3;
  } else {
    arguments.appFolder = ChooseProgramFolder({.given = {}, .executable = ExecutableFolder()});
  }
  arguments.argumentText = JoinArguments(argc, argv, first);
  return arguments;
}

QtCommandLine::QtCommandLine(int programArgc, char** programArgv) {
  static char fallbackName[] = "tq47150";
  argv[0] = programArgc > 0 && programArgv[0] ? programArgv[0] : fallbackName;
}

std::unique_ptr<frmTQ47150> OpenScreen(ProgramContext& context, DataAccess& data, Host& host,
                                       const ScreenArguments& arguments, int& exitStatus) {
  // What the window loads at once: the class grid and the class-kind boxes.
  const StartUpEnd end = RunStartUp(context, data, arguments.argumentText, arguments.appFolder,
                                    [](const ProgramContext& started) {
                                      return std::vector<NamedRead>{ClassGridRead(started.Branch),
                                                                    ClassKindsRead(started.Branch)};
                                    });
  exitStatus = ExitStatusOf(end);
  if (end != StartUpEnd::Ready) return nullptr;
  auto window = std::make_unique<frmTQ47150>(data, host);
  window->Load();
  window->show();
  return window;
}

}  // namespace tq
