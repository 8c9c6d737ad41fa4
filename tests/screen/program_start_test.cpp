// tq47150 runs the shared start-up before its window: it opens the window
// only when start-up is ready, and otherwise ends with start-up's status,
// having said why in a box and on standard error; --help and --version
// answer without a display; the menu entry tells what stops its start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <algorithm>
#include <QProcessEnvironment>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "screen/grid_control.h"
#include "screen/screen_start.h"
#include "startup/startup.h"
#include "screen_world.h"

namespace tq::test {
namespace {

QProcessEnvironment Offscreen() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return environment;
}

QProcess* Start(const std::string& appFolder, const QStringList& values) {
  auto* program = new QProcess();
  program->setProcessEnvironment(Offscreen());
  program->start(QStringLiteral(TQ47150_PROGRAM),
                 QStringList{QStringLiteral("--app-folder"), QString::fromStdString(appFolder)} + values);
  return program;
}

// What the program writes on standard error (Qt's own warnings too) until
// `text` is there, or it ends, or a minute has gone by without a word; then
// it is ended by its process id, as the box it shows waits for a clerk.
std::string ErrorUntil(QProcess& program, const std::string& text) {
  std::string err;
  while (err.find(text) == std::string::npos && program.state() != QProcess::NotRunning) {
    if (!program.waitForReadyRead(60000)) break;
    err += program.readAllStandardError().toStdString();
  }
  err += program.readAllStandardError().toStdString();
  program.kill();
  program.waitForFinished(10000);
  return err;
}

const std::string kNoUserIdLine = std::string("tq47150: [檢查] ") + std::string(kNoUserIdMessage) + "\n";

TEST(ProgramStartTest, WithoutAUserIdItSaysSoOnStandardErrorAndInABox) {
  TempFolder folder;
  std::unique_ptr<QProcess> program(Start(folder.AppFolder(), {"", "X", "01", "Y"}));
  program->setReadChannel(QProcess::StandardError);
  const std::string err = ErrorUntil(*program, kNoUserIdLine);
  EXPECT_NE(err.find(kNoUserIdLine), std::string::npos) << err;
}

// The four values are the calling program's own: one that reads like an
// option of Qt (-platform X, -reverse) reaches start-up untouched, here an
// empty user id that start-up tells, and Qt never sees it.
TEST(ProgramStartTest, QtTakesNoneOfTheFourValues) {
  TempFolder folder;
  std::unique_ptr<QProcess> program(Start(folder.AppFolder(), {"", "-platform", "nosuchplatform", "-reverse"}));
  program->setReadChannel(QProcess::StandardError);
  const std::string err = ErrorUntil(*program, kNoUserIdLine);
  EXPECT_NE(err.find(kNoUserIdLine), std::string::npos) << err;
  EXPECT_EQ(err.find("nosuchplatform"), std::string::npos);
}

// --help and --version answer where there is no display at all.
TEST(ProgramStartTest, HelpAndVersionAnswerWithoutADisplay) {
  for (const char* option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      environment.remove(QString::fromLatin1(name));
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TQ47150_PROGRAM), QStringList{QString::fromLatin1(option)});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string out = program.readAllStandardOutput().toStdString();
    EXPECT_EQ(out.rfind(std::string(option) == "--version" ? "tq47150 " : "usage: tq47150 ", 0), 0u) << out;
  }
}

// The menu entry's wrapper as installed, /usr/libexec/tq47150 beside
// /usr/bin, with the clerk's and the configuration folder's command-line
// files: none tells so in the screen's start-up box; an empty line is an
// empty user id, which the screen tells.
TEST(ProgramStartTest, TheMenuEntryTellsWhatStopsTheStartInABox) {
  struct Case {
    std::string name;
    std::string siteLine;  // the configuration folder's command-line; none when empty
    std::string err;
  };
  TempFolder folder;
  const std::filesystem::path menu = folder.Path() / "usr/libexec/tq47150/tq47150-menu";
  std::filesystem::create_directories(menu.parent_path());
  std::filesystem::create_directories(folder.Path() / "usr/bin");
  std::filesystem::copy_file(TQ47150_MENU_SCRIPT, menu);
  std::filesystem::create_symlink(TQ47150_PROGRAM, folder.Path() / "usr/bin/tq47150");
  const std::string own = (folder.Path() / "xdg/tq47150/command-line").string();
  const std::string site = (folder.Path() / "etc/command-line").string();
  const std::vector<Case> cases = {
      {"no command-line file", "",
       "tq47150: [檢查] 找不到畫面的命令列檔，程式無法啟動：請將四個值（使用者代號 第二值 分校 第四值，例如 DEMO X 01 Y）"
       "寫成一行，存入 " + own + " 或 " + site + "\n"},
      {"an empty user id", " X 01 Y\r\n", kNoUserIdLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.siteLine.empty()) folder.Write("etc/command-line", c.siteLine);
    QProcess program;
    QProcessEnvironment environment = Offscreen();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((folder.Path() / "xdg").string()));
    environment.insert(QStringLiteral("TQ47150_CONFIG_DIR"), QString::fromStdString((folder.Path() / "etc").string()));
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral("/bin/sh"), QStringList{QString::fromStdString(menu.string())});
    const std::string err = ErrorUntil(program, c.err);
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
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

TEST_F(OpenScreenTest, AnEmptyUserIdGetsItsBoxAndNoWindow) {
  EXPECT_EQ(Open(" X 01 Y"), nullptr);
  EXPECT_EQ(status_, 3);
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].text, kNoUserIdMessage);
  EXPECT_EQ(host_.boxes[0].caption, "檢查");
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
