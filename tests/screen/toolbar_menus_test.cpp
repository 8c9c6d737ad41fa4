// Clearing the screen, the ways out of the program, the help document and
// the fee-kind setup program.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QKeySequence>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "screen/class_grid.h"
#include "screen/class_kind_box.h"
#include "screen/clickable_label.h"
#include "screen/grid_control.h"
#include "screen/toolbar_menus.h"
#include "startup/startup.h"
#include "screen_world.h"

namespace tq::test {
namespace {

// Triggers the window's toolbar actions, menu entries and labels and observes what comes out at
// its edges. Leaving the program only raises a counter, class runs leave their requests in a list,
// and the host records boxes and program launches. Tests of the help document install an opener
// that notes the address it is given. The two classes and two fee kinds are in the database before
// the window opens, since its loading reads them. Expected marks are therefore two characters
// long, "--" or "vv".
class ToolbarMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.AddClassKind("A", "安親班");
    world_.AddClassKind("B", "英語班");
    world_.AddClass("A9401", "低年級安親班", "20050301", "A");
    world_.AddClass("B9401", "兒童英語初級班", "20050301", "B");
    world_.AddFeeKind("A1", "安親班月費");
    world_.AddFeeKind("B2", "報名費", "1");
    world_.OpenWindow();
    // Replaced so that a way out can be taken several times within one test process.
    world_.Window().SetEndProcess([this] { ++ends_; });
    world_.Window().SetClassRunner([this](DataAccess&, const FeeRunRequest& request) {
      requests_.push_back(request);
      return ClassRunOutcome{.done = true};
    });
  }
  const ScreenControls& C() { return world_.Controls(); }
  QAction* Button(const char* name) { return world_.Window().findChild<QAction*>(QString::fromLatin1(name)); }
  void FillEverything() {
    C().txtFEE_YM->setText("94/05");
    C().chkSFEE->setChecked(true);
    C().txtADD_FEE_KIND->setText("A1");
    C().txtADD_FEE_KIND_DESC->setText("安親班月費");
    C().txtDEL_FEE_KIND->setText("B2");
    C().txtDEL_FEE_KIND_DESC->setText("報名費");
    // Ticks both classes, so a run after this calls the runner twice.
    C().cmdSel_All->click();
  }
  void ExpectCleared() {
    for (QLineEdit* box : {C().txtFEE_YM, C().txtSFEE, C().txtADD_FEE_KIND, C().txtADD_FEE_KIND_DESC,
                           C().txtDEL_FEE_KIND, C().txtDEL_FEE_KIND_DESC}) {
      EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
    }
    EXPECT_EQ(Marks(*C().grdTQ47150, kClassGridMarkColumn), "--");
    // One box for each of the two class kinds added in SetUp, A at index 0 and B at index 1.
    EXPECT_EQ(C().chkCLASS_KIND[0]->checkState(), Qt::Unchecked);
    EXPECT_EQ(C().chkCLASS_KIND[1]->checkState(), Qt::Unchecked);
  }
  ScreenWorld world_;
  int ends_ = 0;
  std::vector<FeeRunRequest> requests_;
};

TEST_F(ToolbarMenusTest, ClearingEmptiesEveryBoxAndEveryTickButNotTheCheckBox) {
  FillEverything();
  Button("Toolbar1_Clear")->trigger();
  ExpectCleared();
  EXPECT_TRUE(C().chkSFEE->isChecked());
  // The heading row and two classes: clearing removes the ticks but leaves the list loaded.
  EXPECT_EQ(C().grdTQ47150->Rows(), 3);

  // Filled again so that the menu entry has to clear by itself what the toolbar button cleared
  // before.
  FillEverything();
  C().mnuClear->trigger();
  ExpectCleared();
}

TEST_F(ToolbarMenusTest, AfterClearingTheRunAsksForAMonthAndTheMarkIsGone) {
  FillEverything();
  C().mnuClear->trigger();
  C().Command1->click();
  EXPECT_EQ(world_.BoxTexts(), std::vector<std::string>{"請輸入處理年月!!"});

  C().txtFEE_YM->setText("94/05");
  ClickRow(*C().grdTQ47150, 1);
  C().Command1->click();
  ASSERT_EQ(requests_.size(), 1u);
  // The check box is still ticked from FillEverything, but clearing emptied the text beside it,
  // and a tick without text gives no mark.
  EXPECT_EQ(requests_[0].SFeeMark, "");
  EXPECT_EQ(requests_[0].AddFeeKind, "");
}

TEST_F(ToolbarMenusTest, ClearingDuringPickingLeavesThePickerOpen) {
  C().cmdSELECT[0]->click();
  ClickRow(*C().grdBrn, 1);
  C().cmdOk->click();
  // The first picking is confirmed so that the picker opens again with row 1 ticked. The click on
  // row 2 then adds to it, which is why both codes come back at the end.
  ASSERT_EQ(C().txtADD_FEE_KIND->text(), "A1");

  C().cmdSELECT[0]->click();
  ClickRow(*C().grdBrn, 2);
  Button("Toolbar1_Clear")->trigger();
  EXPECT_TRUE(C().txtADD_FEE_KIND->text().isEmpty());
  EXPECT_TRUE(C().txtADD_FEE_KIND_DESC->text().isEmpty());
  EXPECT_TRUE(C().picBrn->isVisible());
  // The frame stays disabled for as long as the picker is open; clearing must not release it.
  EXPECT_FALSE(C().Frame1->isEnabled());
  // Confirming afterwards writes the picker's ticks again.
  C().cmdOk->click();
  // Codes are joined by a bare comma, the descriptions below by a comma with a space on either
  // side.
  EXPECT_EQ(C().txtADD_FEE_KIND->text(), "A1,B2");
  EXPECT_EQ(C().txtADD_FEE_KIND_DESC->text(), QString::fromUtf8("安親班月費 , 報名費"));
  EXPECT_TRUE(C().Frame1->isEnabled());
}

TEST_F(ToolbarMenusTest, EveryWayOutEndsTheProgramTheSameWay) {
  const std::vector<std::function<void()>> waysOut = {
      [&] { Button("Toolbar1_Home")->trigger(); }, [&] { Button("Toolbar2_End")->trigger(); },
      [&] { C().mnuHome->trigger(); },          [&] { C().mnuEnd->trigger(); },
      [&] { world_.Window().close(); },
  };
  int expected = 0;
  for (const auto& wayOut : waysOut) {
    // The way out before has hidden the window. Without showing it again, the isHidden check would
    // pass even if the next way did nothing.
    world_.Window().show();
    wayOut();
    // Exactly one more end for each way, so one that ended the program twice would fail here.
    EXPECT_EQ(ends_, ++expected);
    EXPECT_TRUE(world_.Window().isHidden());
  }
}

TEST_F(ToolbarMenusTest, LeavingClosesTheDirectConnection) {
  // Checked first, so that the null found afterwards can only come from leaving.
  ASSERT_NE(world_.Context().DirectConnection, nullptr);
  C().mnuEnd->trigger();
  EXPECT_EQ(world_.Context().DirectConnection, nullptr);
  EXPECT_EQ(ends_, 1);
}

TEST_F(ToolbarMenusTest, ExampleDoesNothing) {
  // Filled first so that a change would show: the month and both ticks must be as before at the
  // end.
  FillEverything();
  // It is greyed where it stands, having nothing to show.
  EXPECT_FALSE(Button("Toolbar2_Example")->isEnabled());
  EXPECT_FALSE(C().mnuExample->isEnabled());
  Button("Toolbar2_Example")->trigger();
  C().mnuExample->trigger();
  C().mnuHelp->trigger();
  EXPECT_EQ(ends_, 0);
  EXPECT_TRUE(world_.Host().boxes.empty());
  EXPECT_EQ(C().txtFEE_YM->text(), "94/05");
  EXPECT_EQ(Marks(*C().grdTQ47150, kClassGridMarkColumn), "vv");
}

TEST_F(ToolbarMenusTest, AMissingHelpDocumentIsNamedInANoticeBox) {
  // Only named, not written: neither this guide nor the site's own document exists, so the opener
  // must not be called and the box has to name both paths.
  const std::string guide = world_.Folder().AppFolder() + "share/tq47150/clerk-guide.html";
  world_.Window().SetClerkGuidePath(guide);
  std::vector<QUrl> opened;
  world_.Window().SetDocumentOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  Button("Toolbar2_Help")->trigger();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  EXPECT_EQ(world_.Host().boxes[0].caption, "注意");
  EXPECT_NE(world_.Host().boxes[0].text.find("找不到說明文件"), std::string::npos);
  EXPECT_NE(world_.Host().boxes[0].text.find("說明/tq47150學生收費複製結轉.doc"), std::string::npos);
  EXPECT_NE(world_.Host().boxes[0].text.find(guide), std::string::npos);
}

// Without a help document of the site's own, the clerk's guide that comes
// with the program opens; the site's document, where there is one, comes first.
TEST_F(ToolbarMenusTest, TheClerksGuideOpensWhenTheSiteHasNoHelpDocument) {
  TempFolder programs;
  programs.Write("share/tq47150/clerk-guide.html", "<html></html>");
  const std::string guide = (programs.Path() / "share/tq47150/clerk-guide.html").string();
  // The path goes through "bin/../", while the opener and the box are expected to carry the plain
  // form kept in guide above.
  world_.Window().SetClerkGuidePath((programs.Path() / "bin").string() + "/../share/tq47150/clerk-guide.html");
  // The slash at the end is needed, because paths are built by appending "../" and the rest
  // directly to this folder.
  world_.Context().AppFolder = (programs.Path() / "bin").string() + "/";
  std::vector<QUrl> opened;
  bool answer = true;
  world_.Window().SetDocumentOpener([&](const QUrl& url) {
    opened.push_back(url);
    return answer;
  });
  Button("Toolbar2_Help")->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), guide);
  EXPECT_TRUE(world_.Host().boxes.empty());

  // The opener's answer says whether anything could show the document; false leads to the box,
  // though the call is still noted in opened.
  answer = false;
  Button("Toolbar2_Help")->trigger();
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  EXPECT_NE(world_.Host().boxes[0].text.find("無法開啟說明文件：這部電腦沒有可開啟它的網頁瀏覽器"), std::string::npos);
  EXPECT_NE(world_.Host().boxes[0].text.find(guide), std::string::npos);

  // Written only now: the choice of document is made at each press, so the site's file takes over
  // without a new window.
  programs.Write("說明/tq47150學生收費複製結轉.doc", "help");
  answer = true;
  Button("Toolbar2_Help")->trigger();
  // The guide, the guide again when it was refused, and now the site's document, which therefore
  // has index 2.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2].toLocalFile().toStdString(), (programs.Path() / "說明/tq47150學生收費複製結轉.doc").string());
}

// The build puts the guide where the screen looks for it from its own
// executable; the tests run from the same folder as the program.
TEST(ClerkGuideTest, TheBuildPutsTheGuideBesideThePrograms) {
  QFile guide(QString::fromStdString(ClerkGuidePath(ExecutableFolder())));
  // An ASSERT, since without the file the text checks below would say nothing about the guide.
  ASSERT_TRUE(guide.open(QIODevice::ReadOnly)) << guide.fileName().toStdString();
  const QString text = QString::fromUtf8(guide.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("<!DOCTYPE html>")));
  EXPECT_TRUE(text.contains(QStringLiteral("<meta charset=\"utf-8\">")));
  for (const char* words : {"開始轉檔", "重新轉檔", "執行報表", "處理完成 "}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
  }
}

// A machine without a browser: xdg-open finds nothing to open the guide
// with and says so on standard error, where a clerk never looks; the box
// says it and names the guide's file.
TEST_F(ToolbarMenusTest, AGuideThatNothingCanOpenIsToldInABoxNamingItsFile) {
  TempFolder programs;
  programs.Write("share/tq47150/clerk-guide.html", "<html></html>");
  const std::filesystem::path opener =
      programs.Write("path/xdg-open", "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
  // The file has to be executable to be found as a program through PATH.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Put in front of the old value, so this script is found before a real xdg-open while other
  // programs stay in reach.
  setenv("PATH", ((programs.Path() / "path").string() + ":" + path).c_str(), 1);
  world_.Window().SetClerkGuidePath((programs.Path() / "share/tq47150/clerk-guide.html").string());
  world_.Context().AppFolder = (programs.Path() / "bin").string() + "/";
  // An empty function gives the window back its own way of opening, the one that meets the script.
  world_.Window().SetDocumentOpener({});
  Button("Toolbar2_Help")->trigger();
  // Restored before the first check: a failing ASSERT leaves the function at once and would pass
  // the changed PATH on to later tests.
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  const ShownBox& box = world_.Host().boxes[0];
  EXPECT_EQ(box.icon, MessageIcon::Warning);
  EXPECT_NE(box.text.find("無法開啟說明文件：這部電腦沒有可開啟它的網頁瀏覽器"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find((programs.Path() / "share/tq47150/clerk-guide.html").string()), std::string::npos) << box.text;
}

// The menu entries and the buttons show their keys; while a run works no
// key reaches them, as no click does.
TEST_F(ToolbarMenusTest, EntriesShowTheirKeysWhichRestDuringARun) {
  EXPECT_EQ(C().mnuEnd->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(C().mnuClear->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
  EXPECT_EQ(C().mnuHistory->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
  EXPECT_EQ(C().mnuSiteCheck->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
  EXPECT_TRUE(C().mnuUndo->shortcut().isEmpty());
  EXPECT_EQ(Button("Toolbar1_Query")->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(Button("Toolbar2_Help")->shortcut(), QKeySequence(Qt::Key_F1));
  FillEverything();
  std::vector<bool> reachable;
  // The actions are asked from inside the runner, the one moment at which the run is certain to be
  // under way.
  world_.Window().SetClassRunner([&](DataAccess&, const FeeRunRequest&) {
    for (QAction* action : {C().mnuEnd, C().mnuClear, Button("Toolbar1_Query"), Button("Toolbar2_Help")}) {
      reachable.push_back(action->isEnabled());
    }
    return ClassRunOutcome{.done = true};
  });
  C().Command1->click();
  // Two ticked classes times four actions make eight entries, so the comparison also proves that
  // the runner was called for both.
  EXPECT_EQ(reachable, std::vector<bool>(8, false));
  EXPECT_TRUE(C().mnuEnd->isEnabled());
  EXPECT_TRUE(Button("Toolbar1_Query")->isEnabled());
}

TEST_F(ToolbarMenusTest, TheHelpDocumentOpensWithTheDesktopsHandler) {
  TempFolder programs;
  programs.Write("說明/tq47150學生收費複製結轉.doc", "help");
  world_.Context().AppFolder = (programs.Path() / "bin").string() + "/";
  std::vector<QUrl> opened;
  bool answer = true;
  world_.Window().SetDocumentOpener([&](const QUrl& url) {
    opened.push_back(url);
    return answer;
  });
  Button("Toolbar2_Help")->trigger();
  ASSERT_EQ(opened.size(), 1u);
  // The address arrives without the "bin/../" that the path has when built from AppFolder.
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), (programs.Path() / "說明/tq47150學生收費複製結轉.doc").string());
  EXPECT_TRUE(world_.Host().boxes.empty());

  // Nothing to open it with: the clerk is told.
  answer = false;
  Button("Toolbar2_Help")->trigger();
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  EXPECT_EQ(world_.Host().boxes[0].caption, "注意");
  EXPECT_NE(world_.Host().boxes[0].text.find("無法開啟說明文件"), std::string::npos);
}

TEST_F(ToolbarMenusTest, TheFeeKindLabelsStartTheSetupProgramWithTheFourValues) {
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(C().Label3[i], Qt::LeftButton);
  }
  ASSERT_EQ(world_.Host().launches.size(), 2u);
  for (const Launch& launch : world_.Host().launches) {
    EXPECT_EQ(launch.program, world_.Folder().AppFolder() + "../EXEFILE/TQ63820.EXE");
    // User, second argument, branch and fourth argument of the program context, separated by
    // single spaces.
    EXPECT_EQ(launch.arguments, "DEMO X 01 Y");
  }
  // A program that cannot be started shows nothing.
  world_.Host().launchResult = false;
  QTest::mouseClick(C().Label3[0], Qt::LeftButton);
  EXPECT_TRUE(world_.Host().boxes.empty());
}

TEST_F(ToolbarMenusTest, TheSetupProgramIsNotStartedWhilePicking) {
  C().cmdSELECT[0]->click();
  // The same click that starts the program in the test before; with the picker open it must leave
  // no launch.
  QTest::mouseClick(C().Label3[0], Qt::LeftButton);
  EXPECT_TRUE(world_.Host().launches.empty());
}

// 檢查設定 of the 資料 menu: the site's check in one box, a line a finding
// and the summary last; nothing is written.
TEST_F(ToolbarMenusTest, TheSiteCheckOfTheDataMenuShowsItsFindingsInOneBox) {
  Connection& admin = world_.Admin();
  // These rows make the permission check succeed: the user exists, belongs to G1, and G1 may use
  // TQ47150. That one group is the "1 個群組授權" expected below.
  admin.Execute("INSERT INTO ZTM00 (SYS_ID) VALUES ('TQ')");
  admin.Execute("INSERT INTO PMC01 (USER_ID) VALUES ('DEMO')");
  admin.Execute("INSERT INTO PMT03 (USER_ID, GROUP_ID) VALUES ('DEMO', 'G1')");
  admin.Execute("INSERT INTO PMT01 (GROUP_ID, PROG_ID) VALUES ('G1', 'TQ47150')");
  world_.Folder().Write("connect.TXT", world_.Context().ConnectionText + "\r\n");
  // Taken after the rows above were inserted, so a difference at the end could only come from the
  // check itself.
  const std::vector<std::string> before = world_.Dump();
  world_.ForgetBoxes();

  ASSERT_TRUE(C().mnuData->actions().contains(C().mnuSiteCheck));
  EXPECT_EQ(C().mnuSiteCheck->text(), QString::fromUtf8("檢查設定"));
  C().mnuSiteCheck->trigger();
  ASSERT_EQ(world_.Host().boxes.size(), 1u);
  const ShownBox& box = world_.Host().boxes[0];
  EXPECT_EQ(box.caption, "檢查設定");
  EXPECT_EQ(box.icon, MessageIcon::Information) << box.text;
  const std::string file = world_.Folder().AppFolder() + "connect.TXT";
  // Tests the beginning of the box only, and stops after "SQLite " because what follows depends on
  // the library in use. Lines are separated by "\r".
  EXPECT_EQ(box.text.rfind("[正常] 連線設定檔：" + file + "（程式資料夾由 --app-folder 指定）\r[正常] 資料庫：SQLite ", 0), 0u)
      << box.text;
  // With "\r" at both ends, each text must stand in the box as a whole line, not as part of a
  // longer one.
  for (const std::string line : {"\r[正常] 使用者 DEMO 可使用本程式（TQ47150）：1 個群組授權\r",
                                 "\r[正常] 資料表 TQT08：可讀取、新增、修改、刪除\r"}) {
    EXPECT_NE(box.text.find(line), std::string::npos) << box.text;
  }
  const std::string summary = "\r\r檢查完成：各項正常";
  // Compares the end of the box. The min keeps the start position at 0 when the box is shorter
  // than the summary; the plain unsigned subtraction would wrap and substr would throw.
  EXPECT_EQ(box.text.substr(box.text.size() - std::min(box.text.size(), summary.size())), summary);
  EXPECT_EQ(world_.Dump(), before);
}

TEST(ToolbarMenusPathsTest, FilesOutsideTheProgramAreNamedFromTheProgramFolder) {
  EXPECT_EQ(HelpDocumentPath("/opt/tq/bin/"), "/opt/tq/bin/../說明/tq47150學生收費複製結轉.doc");
  EXPECT_EQ(FeeKindSetupPath("/opt/tq/bin/"), "/opt/tq/bin/../EXEFILE/TQ63820.EXE");
  EXPECT_EQ(ClerkGuidePath("/usr/bin/"), "/usr/bin/../share/tq47150/clerk-guide.html");
  ProgramContext context;
  context.UserId = "U1";
  context.CommandArg2 = "";
  context.Branch = "01";
  context.CommandArg4 = "Y";
  // The empty second argument leaves two spaces in a row: its place is kept, not closed up.
  EXPECT_EQ(FeeKindSetupArguments(context), "U1  01 Y");
}

}  // namespace
}  // namespace tq::test
