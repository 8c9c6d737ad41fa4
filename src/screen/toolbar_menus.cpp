/*
 * Builds the window's two toolbars and its menu bar, and carries out the commands they start. A
 * toolbar click travels as a text key to OnToolbarButton, which picks the command by comparing it,
 * while a menu entry is connected straight to its method. Leaving by button, menu or close box
 * ends in ExitProgram. The path functions join text onto a folder name without adding a separator,
 * so the folder passed in must already end with one.
 */
#include "screen/toolbar_menus.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <vector>
#include <QUrl>

#include "common/host.h"
#include "data/data_access.h"
#include "data/program_context.h"
#include "screen/busy_pointer.h"
#include "screen/main_window.h"
#include "screen/qt_text.h"
#include "screen/screen_fonts.h"
#include "screen/screen_texts.h"
#include "screen/toolbar_images.h"

namespace tq {
namespace {

// The key does several jobs: it picks the image, becomes part of the object names and is what
// OnToolbarButton compares.
struct ToolbarButton {
  const char* caption;
  const char* key;
};

// A new button needs its entry here and a branch in OnToolbarButton; without the branch it shows
// but does nothing. MakeToolbar takes the array's length from its type, so no count is kept.
constexpr ToolbarButton kToolbar1Buttons[] = {
    {"回前頁", "Home"}, {"清畫面", "Clear"}, {"查詢", "Query"}, {"列印", "Print"}};
constexpr ToolbarButton kToolbar2Buttons[] = {{"範例", "Example"}, {"說明", "Help"}, {"離開", "End"}};

// A toolbar: its buttons side by side from the left, equally wide, as wide
// as the widest caption; each button's action carries the button's key.
template <size_t N>
QWidget* MakeToolbar(QWidget* parent, const char* name, const ToolbarButton (&buttons)[N],
                     const std::function<void(const QString&)>& onButton) {
  // The parent owns the toolbar, and the toolbar owns the actions and buttons made below, so
  // nothing here is deleted by hand.
  auto* toolbar = new QFrame(parent);
  toolbar->setObjectName(QString::fromLatin1(name));
  toolbar->setFrameStyle(QFrame::NoFrame);
  toolbar->setAutoFillBackground(true);
  toolbar->setFont(ScreenFont(kNewMingFace, kDefaultPointSize));
  auto* row = new QHBoxLayout(toolbar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The buttons are gathered first and sized in a second pass, as the widest caption is known only
  // after the loop.
  std::vector<QToolButton*> shown;
  int widest = 0;
  for (const ToolbarButton& button : buttons) {
    const QString key = QString::fromLatin1(button.key);
    auto* action = new QAction(ToolbarImage(key), Q(button.caption), toolbar);
    // Gives names such as Toolbar1_Query, by which the action can be found from outside; its
    // button becomes Toolbar1_Query_button. Changing the pattern breaks such lookups.
    action->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(name), key));
    action->setData(key);
    // The lambda holds copies of the callback and the key, because the caller's callback and the
    // loop's key are gone by the time of a click.
    QObject::connect(action, &QAction::triggered, toolbar, [onButton, key] { onButton(key); });
    auto* tool = new QToolButton(toolbar);
    tool->setObjectName(action->objectName() + QStringLiteral("_button"));
    tool->setDefaultAction(action);
    tool->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tool->setIconSize(QSize(20, 20));
    tool->setAutoRaise(true);
    // A click leaves the keyboard focus in the field where the clerk was typing.
    tool->setFocusPolicy(Qt::NoFocus);
    row->addWidget(tool);
    shown.push_back(tool);
    // The icon's width counts too, so a short caption cannot make a button narrower than its
    // picture. With a widest caption of 48 pixels and icons of 20, widest is 48 and each button
    // becomes 54 wide.
    widest = std::max({widest, tool->fontMetrics().horizontalAdvance(action->text()), tool->iconSize().width()});
  }
  // The stretch takes the space left over on the right; without it the row would spread the
  // buttons apart.
  row->addStretch(1);
  // Room for the button's raised edge around the caption.
  for (QToolButton* tool : shown) tool->setFixedWidth(widest + 6);
  return toolbar;
}

QAction* MenuEntry(QMenu* menu, const char* name, const char* caption) {
  QAction* action = menu->addAction(Q(caption));
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

// The result keeps its ".." step: "/tq/APP/" gives "/tq/APP/../說明/…". OpenHelpDocument cleans the
// path before using or showing it.
std::string HelpDocumentPath(const std::string& appFolder) {
  return appFolder + "../說明/tq47150學生收費複製結轉.doc";
}

std::string ClerkGuidePath(const std::string& executableFolder) {
  return executableFolder + "../share/tq47150/clerk-guide.html";
}

std::string FeeKindSetupPath(const std::string& appFolder) { return appFolder + "../EXEFILE/TQ63820.EXE"; }

// An empty value still leaves its blank, so the later values keep their places: "A1", "", "B2" and
// "C3" give "A1  B2 C3" with two blanks after A1.
std::string FeeKindSetupArguments(const ProgramContext& context) {
  return context.UserId + " " + context.CommandArg2 + " " + context.Branch + " " + context.CommandArg4;
}

void frmTQ47150::BuildToolbarsAndMenus() {
  const auto onButton = [this](const QString& key) { OnToolbarButton(key); };
  c_.Toolbar1 = MakeToolbar(c_.body, "Toolbar1", kToolbar1Buttons, onButton);
  // Twips: at 96 dpi, 15 to the pixel, this is 642 pixels wide and 46 high, starting one pixel
  // left of the body's edge.
  Place(c_.Toolbar1, -15, 0, 9630, 690);
  c_.Toolbar2 = MakeToolbar(c_.body, "Toolbar2", kToolbar2Buttons, onButton);
  Place(c_.Toolbar2, 9585, 0, 1425, 690);

  QMenuBar* bar = menuBar();
  bar->setFont(ScreenFont(kNewMingFace, kDefaultPointSize));
  c_.mnuFile = bar->addMenu(Q("檔案(&F)"));
  c_.mnuFile->setObjectName(QStringLiteral("mnuFile"));
  c_.mnuHome = MenuEntry(c_.mnuFile, "mnuHome", "首頁");
  c_.mnuEnd = MenuEntry(c_.mnuFile, "mnuEnd", "離開");
  c_.mnuData = bar->addMenu(Q("資料(&D)"));
  c_.mnuData->setObjectName(QStringLiteral("mnuData"));
  c_.mnuClear = MenuEntry(c_.mnuData, "mnuClear", "清畫面");
  c_.mnuUndo = MenuEntry(c_.mnuData, "mnuUndo", "撤銷轉檔");
  c_.mnuUndoPreview = MenuEntry(c_.mnuData, "mnuUndoPreview", "試算撤銷轉檔");
  c_.mnuHistory = MenuEntry(c_.mnuData, "mnuHistory", "轉檔紀錄");
  c_.mnuSiteCheck = MenuEntry(c_.mnuData, "mnuSiteCheck", "檢查設定");
  c_.mnuHelpx = bar->addMenu(Q("說明(&H)"));
  c_.mnuHelpx->setObjectName(QStringLiteral("mnuHelpx"));
  c_.mnuExample = MenuEntry(c_.mnuHelpx, "mnuExample", "範例");
  c_.mnuHelp = MenuEntry(c_.mnuHelpx, "mnuHelp", "說明");
  // The help menu is built, so its pointers in c_ are set, but it is hidden and disabled. The help
  // document is reached through the "Help" button of Toolbar2.
  c_.mnuHelpx->menuAction()->setVisible(false);
  c_.mnuHelpx->menuAction()->setEnabled(false);
  for (QMenu* menu : {c_.mnuFile, c_.mnuData, c_.mnuHelpx}) menu->setFont(bar->font());

  // "首頁" and "離開" both end the program.
  connect(c_.mnuHome, &QAction::triggered, this, &frmTQ47150::ExitProgram);
  connect(c_.mnuEnd, &QAction::triggered, this, &frmTQ47150::ExitProgram);
  connect(c_.mnuClear, &QAction::triggered, this, &frmTQ47150::ClearScreen);
  connect(c_.mnuUndo, &QAction::triggered, this, &frmTQ47150::UndoTicked);
  connect(c_.mnuUndoPreview, &QAction::triggered, this, &frmTQ47150::PreviewUndoTicked);
  connect(c_.mnuHistory, &QAction::triggered, this, &frmTQ47150::OpenRunHistory);
  connect(c_.mnuSiteCheck, &QAction::triggered, this, &frmTQ47150::CheckSiteSettings);
  // "範例" and "說明" of the hidden help menu carry no action.
}

void frmTQ47150::OnToolbarButton(const QString& key) {
  if (key == QLatin1String("Home")) {
    // Goes through the menu entry, so the button does whatever mnuHome is connected to.
    c_.mnuHome->trigger();
  } else if (key == QLatin1String("Clear")) {
    ClearScreen();
  } else if (key == QLatin1String("Query")) {
    PreviewTicked();
  } else if (key == QLatin1String("Print")) {
    PrintLastReport();
  } else if (key == QLatin1String("Help")) {
    OpenHelpDocument();
  } else if (key == QLatin1String("End")) {
    ExitProgram();
  }
  // "Example" carries no action.
}

// Empties the six text boxes and then lets OnSelectNone take back the selection. The busy pointer
// lasts until the method returns.
void frmTQ47150::ClearScreen() {
  BusyPointer busy;
  for (QLineEdit* box : {c_.txtFEE_YM, c_.txtSFEE, c_.txtADD_FEE_KIND, c_.txtADD_FEE_KIND_DESC, c_.txtDEL_FEE_KIND,
                         c_.txtDEL_FEE_KIND_DESC}) {
    box->clear();
  }
  OnSelectNone();
}

// Lets go of the direct connection first, then hides the window and calls endProcess_ if one was
// set. A second call finds no connection left and skips that step. A caller can set an empty
// endProcess_ to keep its process going, as the screenshot program does.
void frmTQ47150::ExitProgram() {
  ProgramContext& context = data_.Context();
  if (context.AccessMode == AccessMode::Direct && context.DirectConnection) context.DirectConnection.reset();
  hide();
  if (endProcess_) endProcess_();
}

void frmTQ47150::closeEvent(QCloseEvent* event) {
  // Like the disabled window it is, a window at work cannot be closed.
  if (running_) {
    // Returning here also skips ExitProgram, which would drop the direct connection while the run
    // is still using it.
    event->ignore();
    return;
  }
  event->accept();
  ExitProgram();
}

// The site's own document comes first and the clerk's guide stands in when it is missing. With
// neither there, one box names both paths, so the clerk can see where a file is expected.
void frmTQ47150::OpenHelpDocument() {
  const QString siteDocument = QDir::cleanPath(Q(HelpDocumentPath(data_.Context().AppFolder)));
  const QString guide = QDir::cleanPath(Q(clerkGuidePath_));
  const bool site = QFileInfo(siteDocument).isFile();
  if (!site && !QFileInfo(guide).isFile()) {
    host_.ShowMessage("找不到說明文件：\n" + S(QDir::toNativeSeparators(siteDocument)) + "\n" +
                          S(QDir::toNativeSeparators(guide)),
                      kNoticeCaption, MessageIcon::None);
    return;
  }
  // The desktop's own handler for documents opens it; the screen neither
  // waits for it nor closes it.
  const QString path = site ? siteDocument : guide;
  const QUrl document = QUrl::fromLocalFile(path);
  // openDocument_, when set, takes the place of the desktop's handler; both report by their result
  // whether the document was opened.
  const bool opened = openDocument_ ? openDocument_(document) : QDesktopServices::openUrl(document);
  if (!opened) {
    // The advice follows the document chosen: the site's .doc needs a word processor, the guide's
    // .html a browser.
    const std::string why = site ? "無法開啟說明文件，請確認已安裝可開啟 Word 文件的程式：\n"
                                 : "無法開啟說明文件，請確認已安裝網頁瀏覽器：\n";
    host_.ShowMessage(why + S(QDir::toNativeSeparators(path)), kNoticeCaption, MessageIcon::None);
  }
}

void frmTQ47150::LaunchFeeKindSetup(int index) {
  // Both accepted indexes start the same program with the same arguments; another index does
  // nothing.
  if (index != 0 && index != 1) return;
  const ProgramContext& context = data_.Context();
  // The setup program's result is not used: nothing is refreshed, and a
  // program that cannot be started shows nothing.
  host_.LaunchAndWait(FeeKindSetupPath(context.AppFolder), FeeKindSetupArguments(context));
}

}  // namespace tq
