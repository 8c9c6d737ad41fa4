// tq47150 [--app-folder DIR] USER_ID ARG2 BRANCH ARG4
// The screen: start-up first (command line, connection, program right);
// the window opens only when start-up is ready.
#include <QApplication>

#include "data/data_access.h"
#include "data/program_context.h"
#include "screen/main_window.h"
#include "screen/qt_host.h"
#include "screen/qt_language.h"
#include "screen/screen_fonts.h"
#include "screen/screen_start.h"
#include "common/program_version.h"

int main(int argc, char** argv) {
  if (tq::AnswerVersionQuery(argc, argv, "tq47150")) return 0;
  // The four values are the calling program's, read before Qt is started:
  // Qt would take a value such as -reverse or -style for an option of its
  // own and drop it.
  const tq::ScreenArguments arguments = tq::ReadScreenArguments(argc, argv);

  tq::QtCommandLine qtCommandLine(argc, argv);
  QApplication app(qtCommandLine.argc, qtCommandLine.argv);
  app.setFont(tq::ScreenFont(tq::kNewMingFace, tq::kDefaultPointSize));
  tq::UseTraditionalChineseForQt(app);

  tq::QtHost host;
  tq::ProgramContext context;
  tq::DataAccess data(context, host);
  int exitStatus = 0;
  const auto window = tq::OpenScreen(context, data, host, arguments, exitStatus);
  if (!window) return exitStatus;
  host.SetWindow(window.get());
  return app.exec();
}
