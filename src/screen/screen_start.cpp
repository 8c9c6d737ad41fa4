/*
 * Turns the process's command line into either a short answer (the usage text, or the text of a
 * start that cannot go on) or an open main window. ReadScreenArguments settles the program folder
 * and joins the remaining words into one text; OpenScreen hands both to the shared start-up and
 * builds the window only on a Ready end. The folder choice travels along in ScreenArguments, so
 * the window receives the same choice that start-up ran with.
 */
#include "screen/screen_start.h"

#include <cstdio>
#include <cstring>

#include "data/data_access.h"
#include "data/site_files.h"
#include "feerun/branch_lists.h"
#include "feerun/unconfirmed_requests.h"
#include "screen/main_window.h"
#include "startup/startup.h"

namespace tq {

const char* const kScreenUsage =
    "usage: tq47150 [--app-folder DIR] USER_ID ARG2 BRANCH ARG4\n"
    "       tq47150 --help | --version\n"
    "The window 學費管理--學生收費整批複製結轉: a branch clerk types a fee month, ticks classes and\n"
    "starts one batch run of their fee lines, carried balances, prepayment offsets and receivable\n"
    "summary. tq47150-batch runs the same without a screen.\n"
    "\n"
    "The four values, as the calling program of the system passes them (an empty value: \"\"):\n"
    "  USER_ID   the operator's user id; the operator's groups must hold program TQ47150\n"
    "  ARG2      the calling program's second value, passed on as it is, not read\n"
    "  BRANCH    the branch code: the classes and fee kinds shown are the branch's\n"
    "  ARG4      the calling program's fourth value, passed on as it is, not read\n"
    "\n"
    "Options:\n"
    "  --app-folder DIR    program folder (connect.TXT, ../Report/Enc.rpt), first on the line; without\n"
    "                      it the executable's folder when it holds connect.TXT, else /etc/tq47150/\n"
    "                      (or the folder TQ47150_CONFIG_DIR names)\n"
    "  -h, --help          print this text\n"
    "  --version           print the program's version\n"
    "  --cannot-start TEXT show TEXT in the start-up box [檢查] and on standard error and end with\n"
    "                      exit status 3: how the menu entry tells why it cannot start the screen\n"
    "\n"
    "exit status: 0 the window was closed, 3 start-up ended the program (no user id, no connection,\n"
    "             no right), each told in a box and on standard error\n";

// Matches only when the option is the sole argument; with a further word after it the result is
// false and nothing is printed.
bool AnswerHelpQuery(int argc, const char* const* argv) {
  if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) return false;
  std::fputs(kScreenUsage, stdout);
  std::fflush(stdout);
  return true;
}

// An empty TEXT still gives an engaged optional holding an empty string, so test for the optional
// and not for the text.
std::optional<std::string> CannotStartText(int argc, const char* const* argv) {
  if (argc != 3 || std::strcmp(argv[1], "--cannot-start") != 0) return std::nullopt;
  return std::string(argv[2]);
}

ScreenArguments ReadScreenArguments(int argc, const char* const* argv) {
  ScreenArguments arguments;
  int first = 1;
  // Needs the option and its DIR. A lone --app-folder takes the other branch, where first stays 1
  // and the word itself is joined into argumentText.
  if (argc >= 3 && std::strcmp(argv[1], "--app-folder") == 0) {
    arguments.appFolder = argv[2];
    // Keeps the rule that appFolder ends in a slash: "/srv/tq" becomes "/srv/tq/", and an empty
    // DIR becomes "/".
    if (arguments.appFolder.empty() || arguments.appFolder.back() != '/') arguments.appFolder += '/';
    arguments.folders.given = arguments.appFolder;
    first = 3;
  } else {
    arguments.folders.executable = ExecutableFolder();
    arguments.appFolder = ChooseProgramFolder(arguments.folders);
  }
  arguments.argumentText = JoinArguments(argc, argv, first);
  return arguments;
}

QtCommandLine::QtCommandLine(int programArgc, char** programArgv) {
  // Static and writable because argv holds plain char pointers that must stay valid after the
  // constructor returns. argv[1] stays null and ends the list.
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
  // Set before the test, so the caller gets a status with a window as well as without one.
  exitStatus = ExitStatusOf(end);
  if (end != StartUpEnd::Ready) return nullptr;
  auto window = std::make_unique<frmTQ47150>(data, host);
  window->SetProgramFolderChoice(arguments.folders);
  window->Load();
  window->show();
  // The outcomes the tier could not tell in an earlier run, now that it can.
  ShowSettledRequests(data);
  // show() does not wait for the window to close, so the caller must hold this pointer while the
  // event loop runs; dropping it destroys the window.
  return window;
}

}  // namespace tq
