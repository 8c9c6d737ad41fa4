#pragma once
// What tq47150 does before its event loop: the shared start-up (command
// line, connection, program right), and only when that is ready, the window.
#include <memory>
#include <optional>
#include <string>

#include "data/site_files.h"

namespace tq {

class DataAccess;
class Host;
class frmTQ47150;
struct ProgramContext;
struct SiteCheckRequest;
struct SiteCheckShown;

struct ScreenArguments {
  std::string appFolder;     // ends in "/"
  std::string argumentText;  // the four values joined by single blanks
  ProgramFolderChoice folders{};  // how appFolder was chosen
};

extern const char* const kScreenUsage;

// True when the command line is --help alone (or -h); the usage has then
// been printed on standard output, without a display.
bool AnswerHelpQuery(int argc, const char* const* argv);

// tq47150 --cannot-start TEXT: the menu entry's wrapper tells the clerk in
// the start-up box why it cannot start the screen (no command-line file).
// The text, when the command line is that.
std::optional<std::string> CannotStartText(int argc, const char* const* argv);

// tq47150 [--app-folder DIR] USER_ID ARG2 BRANCH ARG4; without
// --app-folder the program folder is the executable's.
ScreenArguments ReadScreenArguments(int argc, const char* const* argv);

// The command line Qt is given: the program's name alone, so that none of
// the four values is taken for an option of Qt's own. Qt's settings come
// from its environment variables (QT_QPA_PLATFORM and the like). Lives as
// long as the application it is given to.
struct QtCommandLine {
  QtCommandLine(int programArgc, char** programArgv);
  int argc = 1;
  char* argv[2] = {nullptr, nullptr};
};

// The site's check as its box shows it (site_check_box.cpp).
SiteCheckShown ShownSiteCheck(const SiteCheckRequest& request, Host& host);

// The check that start-up's error boxes offer: the site as these arguments
// name it, the four values included.
SiteCheckRequest StartUpSiteCheck(const ScreenArguments& arguments);

// Runs start-up; when it is ready, builds the window, loads and shows it.
// Otherwise no window is made and `exitStatus` tells how the process ends.
std::unique_ptr<frmTQ47150> OpenScreen(ProgramContext& context, DataAccess& data, Host& host,
                                       const ScreenArguments& arguments, int& exitStatus);

}  // namespace tq
