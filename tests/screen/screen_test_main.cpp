// The screen's tests run on Qt's offscreen platform unless told otherwise,
// so that they need no display, even while CTest lists them.
#include <gtest/gtest.h>

#include <QApplication>

#include "screen/screen_fonts.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  app.setFont(tq::ScreenFont(tq::kNewMingFace, tq::kDefaultPointSize));
  return RUN_ALL_TESTS();
}
