// tq47150 [--app-folder DIR] USER_ID ARG2 BRANCH ARG4 | --help | --version
// The screen: start-up first (command line, connection, program right);
// the window opens only when start-up is ready.
#include <QApplication>

#include <csignal>
#include <optional>
#include <string>

#include "data/data_access.h"
#include "data/open_connection.h"
#include "data/program_context.h"
#include "screen/main_window.h"
#include "screen/qt_host.h"
#include "screen/qt_language.h"
#include "screen/screen_fonts.h"
#include "screen/screen_start.h"
#include "common/program_version.h"
#include "startup/startup.h"

namespace {

// The exit status of every start that ends before the window.
constexpr int kStartUpEnded = 3;

}  // namespace

int main(int argc, char** argv) {
  // A tier or server that drops the connection while the program writes
  // to it is an error of that call, never the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Answered without a display, before Qt is started.
  if (tq::AnswerVersionQuery(argc, argv, "tq47150")) return 0;
  if (tq::AnswerHelpQuery(argc, argv)) return 0;
  const std::optional<std::string> cannotStart = tq::CannotStartText(argc, argv);
  // The four values are the calling program's, read before Qt is started:
  // Qt would take a value such as -reverse or -style for an option of its
  // own and drop it.
  const tq::ScreenArguments arguments = tq::ReadScreenArguments(argc, argv);

  tq::QtCommandLine qtCommandLine(argc, argv);
  QApplication app(qtCommandLine.argc, qtCommandLine.argv);
  app.setFont(tq::ScreenFont(tq::kNewMingFace, tq::kDefaultPointSize));
  tq::UseTraditionalChineseForQt(app);

  tq::QtHost host;
  if (cannotStart) {
    host.ShowMessage(*cannotStart, tq::kStartUpCaption, tq::MessageIcon::Error);
    return kStartUpEnded;
  }
  tq::ProgramContext context;
  tq::DataAccess data(context, host);
  int exitStatus = 0;
  const auto window = tq::OpenScreen(context, data, host, arguments, exitStatus);
  if (!window) return exitStatus;
  host.SetWindow(window.get());
  return app.exec();
}
