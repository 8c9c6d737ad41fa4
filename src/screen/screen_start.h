#pragma once
// What tq47150 does before its event loop: the shared start-up (command
// line, connection, program right), and only when that is ready, the window.
#include <memory>
#include <string>

namespace tq {

class DataAccess;
class Host;
class frmTQ47150;
struct ProgramContext;

struct ScreenArguments {
  std::string appFolder;     // ends in "/"
  std::string argumentText;  // the four values joined by single blanks
};

// tq47150 [--app-folder DIR] USER_ID ARG2 BRANCH ARG4; without
// --app-folder the program folder is the executable's.
ScreenArguments ReadScreenArguments(int argc, const char* const* argv);

// Runs start-up; when it is ready, builds the window, loads and shows it.
// Otherwise no window is made and `exitStatus` tells how the process ends.
std::unique_ptr<frmTQ47150> OpenScreen(ProgramContext& context, DataAccess& data, Host& host,
                                       const ScreenArguments& arguments, int& exitStatus);

}  // namespace tq
