// tq47150 runs the shared start-up before its window: it opens the window
// only when start-up is ready, and otherwise ends with start-up's status.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <algorithm>
#include <QProcessEnvironment>
#include <QStringList>

#include "screen/grid_control.h"
#include "screen/screen_start.h"
#include "screen_world.h"

namespace tq::test {
namespace {

QProcess* Start(const std::string& appFolder, const QStringList& values) {
  auto* program = new QProcess();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program->setProcessEnvironment(environment);
  program->start(QStringLiteral(TQ47150_PROGRAM),
                 QStringList{QStringLiteral("--app-folder"), QString::fromStdString(appFolder)} + values);
  return program;
}

TEST(ProgramStartTest, WithoutAUserIdItEndsSilentlyWithoutAWindow) {
  TempFolder folder;
  std::unique_ptr<QProcess> program(Start(folder.AppFolder(), {"", "X", "01", "Y"}));
  ASSERT_TRUE(program->waitForFinished(10000));
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 3);
}

// The four values are the calling program's own: one that reads like an
// option of Qt (-platform X, -reverse) reaches start-up untouched, here an
// empty user id that ends the program silently, and Qt never sees it.
TEST(ProgramStartTest, QtTakesNoneOfTheFourValues) {
  TempFolder folder;
  std::unique_ptr<QProcess> program(Start(folder.AppFolder(), {"", "-platform", "nosuchplatform", "-reverse"}));
  ASSERT_TRUE(program->waitForFinished(10000));
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 3);
  EXPECT_EQ(program->readAllStandardError().indexOf("nosuchplatform"), -1);
}

// Start-up on a real database, in the process of the test.
class OpenScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Connection& admin = world_.Admin();
    admin.Execute("INSERT INTO ZTM00 (SYS_ID) VALUES ('TQ')");
    admin.Execute("INSERT INTO PMC01 (USER_ID) VALUES ('DEMO')");
    admin.Execute("INSERT INTO PMC01 (USER_ID) VALUES ('NORIGHT')");
    admin.Execute("INSERT INTO PMT03 (USER_ID, GROUP_ID) VALUES ('DEMO', 'G1')");
    admin.Execute("INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'TQ47150')");
    world_.AddClass("A9401", "低年級安親班", "20050301", "A");
    world_.Folder().Write("connect.TXT", world_.Context().ConnectionText + "\r\n");
  }
  std::unique_ptr<frmTQ47150> Open(const std::string& argumentText) {
    return OpenScreen(context_, data_, host_, {world_.Folder().AppFolder(), argumentText}, status_);
  }
  ScreenWorld world_;
  ProgramContext context_;
  RecordingHost host_;
  DataAccess data_{context_, host_};
  int status_ = -1;
};

TEST_F(OpenScreenTest, AUserWithTheRightGetsTheLoadedWindow) {
  const auto window = Open("DEMO X 01 Y");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Controls().grdTQ47150->TextMatrix(1, 2), "A9401");
  EXPECT_EQ(context_.Branch, "01");
  EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(OpenScreenTest, AUserWithoutTheRightGetsNoWindow) {
  EXPECT_EQ(Open("NORIGHT X 01 Y"), nullptr);
  EXPECT_EQ(status_, 3);
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].text, "您沒有使用本程式的權限！");
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                           [](QWidget* widget) { return widget->isVisible(); }));
}

TEST_F(OpenScreenTest, AConnectionThatFailsGetsNoWindow) {
  world_.Folder().Write("connect.TXT", "Driver=Nothing;Database=x\r\n");
  EXPECT_EQ(Open("DEMO X 01 Y"), nullptr);
  EXPECT_NE(status_, 0);
  ASSERT_EQ(host_.boxes.size(), 1u);
  // The box starts with the words start-up is known by; below them it says why.
  EXPECT_EQ(host_.boxes[0].text.rfind("連線失敗！", 0), 0u) << host_.boxes[0].text;
}

TEST(ReadScreenArgumentsTest, TheProgramFolderAndTheFourValues) {
  const char* withFolder[] = {"tq47150", "--app-folder", "/opt/tq/bin", "DEMO", "", "01", "Y"};
  const ScreenArguments given = ReadScreenArguments(7, withFolder);
  EXPECT_EQ(given.appFolder, "/opt/tq/bin/");
  EXPECT_EQ(given.argumentText, "DEMO  01 Y");
  const char* plain[] = {"tq47150", "DEMO", "X", "01", "Y"};
  const ScreenArguments own = ReadScreenArguments(5, plain);
  EXPECT_EQ(own.argumentText, "DEMO X 01 Y");
  EXPECT_EQ(own.appFolder.back(), '/');
  const char* optionLike[] = {"tq47150", "DEMO", "-reverse", "-style", "X"};
  EXPECT_EQ(ReadScreenArguments(5, optionLike).argumentText, "DEMO -reverse -style X");
}

}  // namespace
}  // namespace tq::test
