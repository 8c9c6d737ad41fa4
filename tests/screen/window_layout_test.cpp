// The window as it opens: every control by its name, in its container, with
// its caption and its first state; what a clerk sees of it, in each state of
// the screen and after a resize: no control over another, every caption
// inside its control, nothing cut by its frame or the window; fonts with
// Traditional Chinese glyphs; the grids laid out from their format strings.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDate>
#include <QScreen>
#include <QHeaderView>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "screen/class_grid.h"
#include "screen/class_kind_box.h"
#include "screen/clickable_label.h"
#include "screen/grid_control.h"
#include "screen/status_panels.h"
#include "screen_world.h"

namespace tq::test {
namespace {

struct ControlPlace {
  const char* name;
  const char* container;
  const char* caption;  // nullptr: not checked
};

// The controls of the window by name, in their containers, with their captions.
const ControlPlace kPlaces[] = {
    {"Toolbar1", "frmTQ47150_body", nullptr},
    {"Toolbar2", "frmTQ47150_body", nullptr},
    {"Frame2", "frmTQ47150_body", "整批複製"},
    {"lblFEE_YM", "Frame2", "年月"},
    {"txtFEE_YM", "Frame2", ""},
    {"Label2", "Frame2", "如:要產生9405月收費單,則輸入9405"},
    {"chkSFEE", "Frame2", "使用新費用,備註第一碼為"},
    {"txtSFEE", "Frame2", "*"},
    {"Frame3", "frmTQ47150_body", "設定[增減費用] "},
    {"Label3_0", "Frame3", "☆增加項目："},
    {"txtADD_FEE_KIND_DESC", "Frame3", ""},
    {"cmdSELECT_0", "Frame3", "..."},
    {"Label3_1", "Frame3", "☆減少項目："},
    {"txtDEL_FEE_KIND_DESC", "Frame3", ""},
    {"cmdSELECT_1", "Frame3", "..."},
    {"Frame1", "frmTQ47150_body", "請先勾選要複製產生費用的班級"},
    {"grdTQ47150", "Frame1", nullptr},
    {"cmdSel_All", "Frame1", "全選"},
    {"cmdSel_None", "Frame1", "全不選"},
    {"Label6", "Frame1", "注意.欲轉當前請先這月學生應收費用入帳,否則轉檔後會將"},
    {"Label7", "Frame1", "未入帳的金額結轉至下月應收中."},
    {"Command1", "Frame1", "開始轉檔"},
    {"fraProg", "Frame1", nullptr},
    {"Label8", "fraProg", "轉檔中..請稍待..."},
    {"ProgressBar1", "fraProg", nullptr},
    {"picBrn", "frmTQ47150_body", nullptr},
    {"grdBrn", "picBrn", nullptr},
    {"cmdAll", "picBrn", "全選"},
    {"cmdNo", "picBrn", "全不選"},
    {"cmdOk", "picBrn", "確定"},
    {"cmdCancel", "picBrn", "取消"},
};

QString Caption(const QWidget& control) {
  if (auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  if (auto* frame = qobject_cast<const QGroupBox*>(&control)) return frame->title();
  return QString();
}

// What a clerk sees of a control, in the window's coordinates: the ink of
// a caption, a check box's box and caption, a grid's columns and scroll
// bar, the face of a button, a text box or a bar.
struct SeenPart {
  std::string name;
  QRect box;
  const QWidget* control;
};

QRect InWindow(const QWidget& control, const QRect& local) {
  return QRect(control.mapTo(control.window(), local.topLeft()), local.size());
}

// A caption as the control draws it in `room`, local to the control:
// across, from its first to its last inked column in the control's font;
// down, the line it stands on.
struct CaptionRoom {
  QRect caption;
  QRect room;
  // Its width fits: no column of its ink beyond the room.
  bool Fits() const { return caption.left() >= room.left() && caption.right() <= room.right(); }
};

CaptionRoom Drawn(const QWidget& control, const QRect& room, Qt::Alignment alignment, const QString& text) {
  const QFontMetrics metrics = control.fontMetrics();
  const QRect line = control.style()->itemTextRect(metrics, room, alignment, control.isEnabled(), text);
  const QRect ink = metrics.tightBoundingRect(text).translated(line.left(), 0);
  return {QRect(QPoint(ink.left(), line.top()), QPoint(ink.right(), line.bottom())), room};
}

std::optional<CaptionRoom> CaptionOf(const QWidget& control) {
  const QStyle& style = *control.style();
  if (auto* label = qobject_cast<const QLabel*>(&control)) {
    if (label->text().isEmpty()) return std::nullopt;
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    return Drawn(control, room, label->alignment(), label->text());
  }
  if (auto* box = qobject_cast<const QCheckBox*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect room = style.subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    return Drawn(control, room, Qt::AlignLeft | Qt::AlignVCenter, box->text());
  }
  if (auto* button = qobject_cast<const QPushButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room = style.subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return Drawn(control, room, Qt::AlignCenter, button->text());
  }
  if (auto* tool = qobject_cast<const QToolButton*>(&control)) {
    return Drawn(control, tool->rect(), Qt::AlignCenter, tool->text());
  }
  if (auto* edit = qobject_cast<const QLineEdit*>(&control)) {
    if (edit->text().isEmpty()) return std::nullopt;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = style.pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect room = style.subElementRect(QStyle::SE_LineEditContents, &option, edit);
    return Drawn(control, room, edit->alignment(), edit->text());
  }
  return std::nullopt;
}

// A frame's caption, where the style draws it.
QRect FrameCaption(const QGroupBox& frame) {
  QStyleOptionGroupBox option;
  option.initFrom(&frame);
  option.text = frame.title();
  option.textAlignment = frame.alignment();
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  return frame.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &frame);
}

// The panels that open over the screen: the fee-kind picker and the
// progress display of a run.
bool IsPanel(const QWidget& widget) { return widget.objectName() == "picBrn" || widget.objectName() == "fraProg"; }

bool InsideGrid(const QWidget& widget) {
  for (const QWidget* up = widget.parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (qobject_cast<const GridControl*>(up)) return true;
  }
  return false;
}

// A container holds named controls: the body, the toolbars, the frames,
// the panels, the status bar.
bool IsContainer(const QWidget& widget) {
  if (qobject_cast<const GridControl*>(&widget)) return false;
  for (const QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible() && !child->objectName().isEmpty()) return true;
  }
  return false;
}

std::vector<SeenPart> SeenParts(const QMainWindow& window) {
  std::vector<SeenPart> parts;
  if (const QWidget* menus = window.menuBar()) parts.push_back({"menu bar", InWindow(*menus, menus->rect()), menus});
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    const std::string name = control->objectName().toStdString();
    if (!control->isVisible() || name.empty() || InsideGrid(*control)) continue;
    if (auto* frame = qobject_cast<const QGroupBox*>(control)) {
      parts.push_back({name + " caption", InWindow(*frame, FrameCaption(*frame)), frame});
      continue;
    }
    if (IsContainer(*control)) continue;
    if (auto* grid = qobject_cast<const GridControl*>(control)) {
      // A class-kind box may stand in the grid's empty right part, but over
      // no column and not over its scroll bar.
      const int columns = std::min(grid->horizontalHeader()->length(), grid->viewport()->width());
      parts.push_back({name + " columns", InWindow(*grid, QRect(0, 0, grid->viewport()->x() + columns, grid->height())),
                       grid});
      const QScrollBar* bar = grid->verticalScrollBar();
      if (bar->isVisible()) parts.push_back({name + " scroll bar", InWindow(*bar, bar->rect()), grid});
      continue;
    }
    const std::optional<CaptionRoom> caption = CaptionOf(*control);
    QRect seen = control->rect();
    if (qobject_cast<const QLabel*>(control)) {
      if (!caption) continue;
      seen = caption->caption;
    } else if (auto* box = qobject_cast<const QCheckBox*>(control)) {
      QStyleOptionButton option;
      option.initFrom(box);
      seen = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
      if (caption) seen |= caption->caption;
    } else if (auto* tool = qobject_cast<const QToolButton*>(control)) {
      // A flat button of a toolbar shows its picture above its caption.
      const int picture = tool->iconSize().width();
      seen = QRect((tool->width() - picture) / 2, 0, picture, tool->height());
      if (caption) seen |= caption->caption;
    }
    parts.push_back({name, InWindow(*control, seen), control});
  }
  return parts;
}

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// The topmost panel over the point, if any.
const QWidget* PanelAt(const QMainWindow& window, const QPoint& inWindow) {
  for (const QWidget* at = window.childAt(inWindow); at != nullptr; at = at->parentWidget()) {
    if (IsPanel(*at)) return at;
  }
  return nullptr;
}

// What the clerk sees in the window's present state: every caption inside
// its control; nothing cut by a frame or by the window; no control over
// another; an open panel drawn over what it covers, and what it covers
// cannot be used.
void ExpectEveryControlClearAndWhole(const QMainWindow& window) {
  const std::vector<SeenPart> parts = SeenParts(window);
  std::vector<const QWidget*> panels;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (widget->isVisible() && IsPanel(*widget)) panels.push_back(widget);
  }
  std::vector<bool> covered(parts.size(), false);
  for (size_t i = 0; i < parts.size(); ++i) {
    const SeenPart& part = parts[i];
    SCOPED_TRACE(part.name + " at " + Text(part.box));
    if (const std::optional<CaptionRoom> caption = CaptionOf(*part.control)) {
      EXPECT_TRUE(caption->Fits()) << "caption " << Text(caption->caption) << " in room " << Text(caption->room);
    }
    EXPECT_TRUE(window.rect().contains(part.box)) << "outside the window";
    for (const QWidget* up = part.control; up != nullptr && up != &window; up = up->parentWidget()) {
      EXPECT_TRUE(InWindow(*up, up->rect()).contains(part.box)) << "cut by " << up->objectName().toStdString();
    }
    for (const QWidget* panel : panels) {
      if (panel->isAncestorOf(part.control) || !InWindow(*panel, panel->rect()).intersects(part.box)) continue;
      covered[i] = true;
      EXPECT_FALSE(part.control->isEnabled()) << "usable under " << panel->objectName().toStdString();
      const QRect under = InWindow(*panel, panel->rect()) & part.box;
      EXPECT_EQ(PanelAt(window, under.center()), panel) << "drawn over " << panel->objectName().toStdString();
    }
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    for (size_t j = i + 1; j < parts.size(); ++j) {
      if (covered[i] || covered[j]) continue;
      EXPECT_FALSE(parts[i].box.intersects(parts[j].box))
          << parts[i].name << " " << Text(parts[i].box) << " over " << parts[j].name << " " << Text(parts[j].box);
    }
  }
}

class WindowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.AddClassKind("A", "安親班");
    world_.AddClass("A9401", "低年級安親班", "20050301", "A");
    world_.OpenWindow();
  }
  ScreenWorld world_;
};

TEST_F(WindowLayoutTest, TheDisplayHasFifteenTwipsToThePixel) {
  EXPECT_DOUBLE_EQ(world_.Window().Layout().TwipsPerPixelX(), 15.0);
  EXPECT_DOUBLE_EQ(world_.Window().Layout().TwipsPerPixelY(), 15.0);
}

TEST_F(WindowLayoutTest, EveryControlHasItsNameContainerAndCaption) {
  frmTQ47150& window = world_.Window();
  EXPECT_EQ(window.objectName(), "frmTQ47150");
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("學費管理--學生收費整批複製結轉"));
  EXPECT_FALSE(window.windowIcon().isNull());
  for (const ControlPlace& place : kPlaces) {
    SCOPED_TRACE(place.name);
    auto* control = window.findChild<QWidget*>(QString::fromUtf8(place.name));
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->parentWidget(), nullptr);
    EXPECT_EQ(control->parentWidget()->objectName(), QString::fromUtf8(place.container));
    if (place.caption) {
      EXPECT_EQ(Caption(*control), QString::fromUtf8(place.caption));
    }
  }
}

TEST_F(WindowLayoutTest, ClassKindBoxesAreStackedAtTheRightOfTheClassFrame) {
  const ScreenControls& c = world_.Controls();
  for (int i = 0; i < kClassKindBoxCount; ++i) {
    SCOPED_TRACE(i);
    auto* box = world_.Window().findChild<ClassKindBox*>(QStringLiteral("chkCLASS_KIND_%1").arg(i));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box, c.chkCLASS_KIND[i]);
    EXPECT_EQ(box->parentWidget()->objectName(), "Frame1");
    if (i > 0) {
      // One column, each box below the one before it.
      EXPECT_EQ(box->x(), c.chkCLASS_KIND[i - 1]->x());
      EXPECT_GT(box->y(), c.chkCLASS_KIND[i - 1]->y());
      EXPECT_FALSE(box->geometry().intersects(c.chkCLASS_KIND[i - 1]->geometry()));
    }
    EXPECT_TRUE(c.Frame1->rect().contains(box->geometry()));
    EXPECT_GT(box->geometry().center().x(), c.Frame1->width() / 2);
  }
  EXPECT_FALSE(c.chkCLASS_KIND[0]->isEnabled());
  EXPECT_TRUE(c.chkCLASS_KIND[1]->isEnabled());
}

// A branch with more classes than the grid shows at once: the grid scrolls,
// and no class-kind box covers its scroll bar, at the size at Load or larger.
TEST(ClassKindBoxesScrollBarTest, NoBoxCoversTheGridsScrollBar) {
  ScreenWorld world;
  const char* kinds[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N"};
  for (const char* kind : kinds) world.AddClassKind(kind, std::string("種類") + kind);
  for (int i = 0; i < 40; ++i) world.AddClass("C" + std::to_string(100 + i), "班級", "20050301", kinds[i % 14]);
  frmTQ47150& window = world.OpenWindow();
  const ScreenControls& c = world.Controls();
  const QScrollBar* scrollBar = c.grdTQ47150->verticalScrollBar();
  for (const double growth : {1.0, 1.5}) {
    SCOPED_TRACE(growth);
    window.resize(window.minimumSize() * growth);
    Settle();
    ASSERT_TRUE(scrollBar->isVisible());
    const QRect bar(scrollBar->mapTo(c.Frame1, QPoint(0, 0)), scrollBar->size());
    for (int i = 0; i < 14; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(c.chkCLASS_KIND[i]->isVisible());
      EXPECT_FALSE(c.chkCLASS_KIND[i]->geometry().intersects(bar)) << bar.left();
    }
  }
}

TEST_F(WindowLayoutTest, StartsInTheEditingStateWithNothingTicked) {
  const ScreenControls& c = world_.Controls();
  EXPECT_TRUE(c.txtFEE_YM->text().isEmpty());
  EXPECT_EQ(c.txtFEE_YM->maxLength(), 6);
  EXPECT_EQ(c.txtFEE_YM->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(c.txtSFEE->text(), "*");
  EXPECT_EQ(c.txtSFEE->maxLength(), 1);
  EXPECT_EQ(c.txtSFEE->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_FALSE(c.chkSFEE->isChecked());
  for (QLineEdit* desc : {c.txtADD_FEE_KIND_DESC, c.txtDEL_FEE_KIND_DESC}) {
    EXPECT_FALSE(desc->isEnabled());
    EXPECT_TRUE(desc->isReadOnly());
    EXPECT_TRUE(desc->text().isEmpty());
  }
  EXPECT_TRUE(c.txtADD_FEE_KIND->isHidden());
  EXPECT_TRUE(c.txtDEL_FEE_KIND->isHidden());
  EXPECT_TRUE(c.fraProg->isHidden());
  EXPECT_TRUE(c.picBrn->isHidden());
  EXPECT_EQ(c.ProgressBar1->minimum(), 0);
  EXPECT_EQ(c.ProgressBar1->maximum(), 10);
  EXPECT_EQ(c.Timer1->interval(), 100);
  EXPECT_FALSE(c.Timer1->isActive());
  EXPECT_EQ(Marks(*c.grdTQ47150, kClassGridMarkColumn), "-");
  EXPECT_EQ(c.chkCLASS_KIND[0]->checkState(), Qt::Unchecked);
  EXPECT_TRUE(c.Frame1->isEnabled() && c.Frame2->isEnabled() && c.Frame3->isEnabled());
}

TEST_F(WindowLayoutTest, TheBodyIsLightGrey) {
  EXPECT_EQ(world_.Controls().body->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
  EXPECT_TRUE(world_.Controls().body->autoFillBackground());
}

TEST_F(WindowLayoutTest, FontsAreMingFacesThatHoldTheCaptions) {
  const ScreenControls& c = world_.Controls();
  struct Expected {
    QWidget* control;
    double points;
    bool bold;
  };
  const Expected fonts[] = {
      {c.Frame1, 11.25, false},     {c.cmdSel_All, 11.25, false}, {c.txtFEE_YM, 11.25, false},
      {c.txtSFEE, 11.25, false},    {static_cast<QWidget*>(c.Label3[0]), 11.25, false},  {c.Label2, 9.75, false},
      {c.txtADD_FEE_KIND_DESC, 9.75, false}, {c.chkCLASS_KIND[3], 9.75, false}, {c.Label6, 9.75, true},
      {c.Label7, 9.75, true},       {c.cmdSELECT[0], 12, true},   {c.Label8, 14.25, true},
  };
  for (const Expected& expected : fonts) {
    SCOPED_TRACE(expected.control->objectName().toStdString());
    EXPECT_DOUBLE_EQ(expected.control->font().pointSizeF(), expected.points);
    EXPECT_EQ(expected.control->font().bold(), expected.bold);
  }
  EXPECT_TRUE(c.Frame1->font().families().contains(QString::fromUtf8("新細明體")));
  EXPECT_TRUE(c.Label8->font().families().contains(QString::fromUtf8("細明體")));
  EXPECT_TRUE(c.cmdSELECT[0]->font().families().contains(QStringLiteral("System")));

  // Whatever face is installed, every Chinese caption has glyphs in it.
  for (QWidget* control : {static_cast<QWidget*>(c.Frame1), static_cast<QWidget*>(c.Label6),
                           static_cast<QWidget*>(c.Label8), static_cast<QWidget*>(c.chkSFEE),
                           static_cast<QWidget*>(c.grdTQ47150)}) {
    SCOPED_TRACE(control->objectName().toStdString());
    const QRawFont face = QRawFont::fromFont(control->font(), QFontDatabase::Any);
    ASSERT_TRUE(face.isValid());
    for (const QChar character : QString::fromUtf8("學費管理請先勾選要複製產生費用的班級轉檔中稍待")) {
      EXPECT_TRUE(face.supportsCharacter(character)) << QString(character).toStdString() << " in "
                                                     << QFontInfo(control->font()).family().toStdString();
    }
  }
}

TEST_F(WindowLayoutTest, TheClassGridIsLaidOutFromItsFormatString) {
  GridControl& grid = *world_.Controls().grdTQ47150;
  ASSERT_EQ(grid.Cols(), 7);
  const char* headers[] = {"序號", "選擇", "班級編號        ", "班級名稱           ", "開班日期 ",
                           "班級種類                     ", "KIND         "};
  const Qt::Alignment alignments[] = {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignLeft,
                                      Qt::AlignHCenter, Qt::AlignLeft,    Qt::AlignLeft};
  const QFontMetrics metrics(grid.font());
  for (int col = 0; col < grid.Cols(); ++col) {
    SCOPED_TRACE(col);
    EXPECT_EQ(grid.TextMatrix(0, col), QString::fromUtf8(headers[col]));
    EXPECT_EQ(static_cast<Qt::Alignment>(grid.item(0, col)->textAlignment()) & Qt::AlignHorizontal_Mask,
              alignments[col]);
    if (col == kClassGridKindColumn) continue;
    // As wide as the header text, blanks included, plus the cell's margin.
    const int textWidth = metrics.horizontalAdvance(QString::fromUtf8(headers[col]));
    EXPECT_GE(grid.columnWidth(col), textWidth);
    EXPECT_LE(grid.columnWidth(col), textWidth + 16);
  }
  EXPECT_GT(grid.columnWidth(2), grid.columnWidth(0));
  EXPECT_GT(grid.columnWidth(5), grid.columnWidth(3));
  EXPECT_EQ(grid.ColWidth(kClassGridKindColumn), 0.0);
  EXPECT_TRUE(grid.isColumnHidden(kClassGridKindColumn));
  EXPECT_TRUE(grid.verticalHeader()->isHidden());
}

TEST_F(WindowLayoutTest, TheFeeKindListHasOneFixedColumn) {
  GridControl& list = *world_.Controls().grdBrn;
  ASSERT_EQ(list.Cols(), 3);
  EXPECT_EQ(list.TextMatrix(0, 0), QString::fromUtf8("  選擇  "));
  EXPECT_EQ(list.TextMatrix(0, 1), QString::fromUtf8("代碼　　　　"));
  EXPECT_EQ(list.TextMatrix(0, 2), QString::fromUtf8("說明　　　　　　"));
  EXPECT_GT(list.columnWidth(2), list.columnWidth(1));
}

TEST_F(WindowLayoutTest, ToolbarsMenusAndStatusBar) {
  frmTQ47150& window = world_.Window();
  const char* buttons[][2] = {{"Toolbar1_Home", "回前頁"}, {"Toolbar1_Clear", "清畫面"}, {"Toolbar1_Query", "查詢"},
                              {"Toolbar1_Print", "列印"},  {"Toolbar2_Example", "範例"}, {"Toolbar2_Help", "說明"},
                              {"Toolbar2_End", "離開"}};
  for (const auto& button : buttons) {
    SCOPED_TRACE(button[0]);
    auto* action = window.findChild<QAction*>(QString::fromLatin1(button[0]));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8(button[1]));
    EXPECT_FALSE(action->icon().isNull());
    auto* tool = window.findChild<QToolButton*>(QString::fromLatin1(button[0]) + "_button");
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isVisible());
    // Each button lies wholly within its toolbar.
    EXPECT_TRUE(tool->parentWidget()->rect().contains(tool->geometry())) << tool->geometry().x();
  }

  const ScreenControls& c = world_.Controls();
  EXPECT_EQ(c.mnuFile->title(), QString::fromUtf8("檔案(&F)"));
  EXPECT_EQ(c.mnuHome->text(), QString::fromUtf8("首頁"));
  EXPECT_EQ(c.mnuEnd->text(), QString::fromUtf8("離開"));
  EXPECT_EQ(c.mnuData->title(), QString::fromUtf8("資料(&D)"));
  EXPECT_EQ(c.mnuClear->text(), QString::fromUtf8("清畫面"));
  EXPECT_EQ(c.mnuHelpx->title(), QString::fromUtf8("說明(&H)"));
  EXPECT_FALSE(c.mnuHelpx->menuAction()->isVisible());
  EXPECT_FALSE(c.mnuHelpx->menuAction()->isEnabled());
  EXPECT_EQ(c.mnuExample->text(), QString::fromUtf8("範例"));
  EXPECT_EQ(c.mnuHelp->text(), QString::fromUtf8("說明"));

  EXPECT_EQ(c.stbStatus->objectName(), "stbStatus");
  const char* panels[] = {"stbStatus_Panel1", "stbStatus_Panel2", "stbStatus_Panel3", "stbStatus_Panel4"};
  for (const char* name : panels) EXPECT_NE(window.findChild<QLabel*>(QString::fromLatin1(name)), nullptr) << name;
  EXPECT_EQ(window.findChild<QLabel*>("stbStatus_Panel1")->text(), QString::fromUtf8("挑選班級後請按[開始轉檔]鈕."));
  EXPECT_EQ(window.findChild<QLabel*>("stbStatus_Panel2")->text(),
            QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
  EXPECT_EQ(window.findChild<QLabel*>("stbStatus_Panel3")->text(), "CAPS");
  EXPECT_EQ(window.findChild<QLabel*>("stbStatus_Panel4")->text(), "NUM");
}

TEST_F(WindowLayoutTest, TheWindowIsCentredOnItsScreen) {
  frmTQ47150& window = world_.Window();
  const QRect screen = window.screen()->geometry();
  const QRect frame = window.frameGeometry();
  EXPECT_LE(std::abs(frame.left() - screen.left() - (screen.width() - frame.width()) / 2), 1);
  EXPECT_LE(std::abs(frame.top() - screen.top() - (screen.height() - frame.height()) / 2), 1);
}

// Below its size at Load the layout would leave its controls where they
// are and the window would cut them off: the window goes no smaller, and at
// that size every control lies within its container.
TEST_F(WindowLayoutTest, TheWindowGoesNoSmallerThanItsSizeAtLoadWhereNothingIsCut) {
  frmTQ47150& window = world_.Window();
  const QSize loaded = window.size();
  EXPECT_EQ(window.minimumSize(), loaded);
  window.resize(loaded - QSize(200, 150));
  Settle();
  EXPECT_EQ(window.size(), loaded);
  for (QWidget* control : window.findChildren<QWidget*>()) {
    const TwipsRect place = window.Layout().PlaceOf(control);
    if (place.width == 0 && place.height == 0) continue;
    SCOPED_TRACE(control->objectName().toStdString());
    // A label's caption is drawn from its top: its place may reach below
    // its frame (Label7 does, by two pixels) where it holds no text.
    QRect shown = control->geometry();
    if (auto* label = qobject_cast<QLabel*>(control)) shown.setHeight(label->fontMetrics().height());
    // The first toolbar is laid out one pixel beyond the body's left edge.
    EXPECT_TRUE(control->parentWidget()->rect().adjusted(-1, 0, 0, 0).contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
  }
  const QWidget* body = world_.Controls().body;
  EXPECT_TRUE(window.rect().contains(QRect(body->mapTo(&window, QPoint(0, 0)), body->size())));
}

// The body fills the window from the menu bar down to the status bar.
TEST_F(WindowLayoutTest, TheBodyFillsTheWindowBetweenTheMenuBarAndTheStatusBar) {
  frmTQ47150& window = world_.Window();
  const QRect body = InWindow(*world_.Controls().body, world_.Controls().body->rect());
  const QRect statusBar = InWindow(*world_.Controls().stbStatus, world_.Controls().stbStatus->rect());
  EXPECT_EQ(body.top(), window.menuBar()->geometry().bottom() + 1);
  EXPECT_EQ(body.bottom() + 1, statusBar.top());
  EXPECT_EQ(statusBar.bottom() + 1, window.height());
  EXPECT_EQ(body.width(), window.width());
}

enum class ScreenState { Editing, Picking, Running };

struct SeenCase {
  const char* name;
  ScreenState state;
  double growth;  // the window's size over its size at Load
};

void PrintTo(const SeenCase& seen, std::ostream* out) { *out << seen.name; }

// A branch with a box for every class kind it may show, more classes than
// the grid shows at once and fee kinds to pick; at the size at Load and
// grown by half.
class WhatTheClerkSeesTest : public ::testing::TestWithParam<SeenCase> {
 protected:
  void SetUp() override {
    const char* kinds[] = {"安親班", "英語班", "數學班", "鋼琴班", "作文班", "美術班", "書法班",
                           "珠心算班", "圍棋班", "舞蹈班", "游泳班", "理化班", "電腦班", "兒童美語班"};
    for (int k = 0; k < kShownClassKindBoxes; ++k) {
      world_.AddClassKind(std::string(1, static_cast<char>('A' + k)), kinds[k]);
    }
    for (int i = 0; i < 40; ++i) {
      world_.AddClass("C" + std::to_string(100 + i), "兒童美術班", "20050301",
                      std::string(1, static_cast<char>('A' + i % kShownClassKindBoxes)));
    }
    world_.AddFeeKind("A1", "安親班月費");
    world_.AddFeeKind("B2", "報名費", "1");
    world_.AddFeeKind("D1", "美術班月費");
    frmTQ47150& window = world_.OpenWindow();
    window.resize(window.minimumSize() * GetParam().growth);
    Settle();
    ASSERT_EQ(window.size(), window.minimumSize() * GetParam().growth);
  }
  ScreenWorld world_;
};

TEST_P(WhatTheClerkSeesTest, NoControlOverAnotherEveryCaptionInsideNothingCut) {
  frmTQ47150& window = world_.Window();
  const ScreenControls& c = world_.Controls();
  // The longest month the box takes, a new-price mark and a ticked class.
  c.txtFEE_YM->setText("100/05");
  c.chkSFEE->setChecked(true);
  ClickRow(*c.grdTQ47150, 1);
  switch (GetParam().state) {
    case ScreenState::Editing:
      ExpectEveryControlClearAndWhole(window);
      break;
    case ScreenState::Picking:
      c.cmdSELECT[1]->click();
      Settle();
      ASSERT_TRUE(c.picBrn->isVisible());
      ExpectEveryControlClearAndWhole(window);
      break;
    case ScreenState::Running: {
      bool seen = false;
      window.SetClassRunner([&](DataAccess&, const FeeRunRequest&) {
        Settle();
        seen = c.fraProg->isVisible();
        ExpectEveryControlClearAndWhole(window);
        return ClassRunOutcome{.done = true};
      });
      c.Command1->click();
      EXPECT_TRUE(seen) << "the progress display was not shown during the run";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    StatesAndSizes, WhatTheClerkSeesTest,
    ::testing::Values(SeenCase{"EditingAtLoad", ScreenState::Editing, 1.0},
                      SeenCase{"EditingGrown", ScreenState::Editing, 1.5},
                      SeenCase{"PickingAtLoad", ScreenState::Picking, 1.0},
                      SeenCase{"PickingGrown", ScreenState::Picking, 1.5},
                      SeenCase{"RunningAtLoad", ScreenState::Running, 1.0},
                      SeenCase{"RunningGrown", ScreenState::Running, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::test
