// The window as it opens: every control by its name, in its container, at
// its place, with its caption and its first state; fonts with Traditional
// Chinese glyphs; the grids laid out from their format strings.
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
#include <QTimer>
#include <QToolButton>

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
  int left, top, width, height;  // twips
  const char* caption;           // nullptr: not checked
};

// The places of the controls, in twips, relative to their containers.
const ControlPlace kPlaces[] = {
    {"Toolbar1", "frmTQ47150_body", -15, 0, 9630, 690, nullptr},
    {"Toolbar2", "frmTQ47150_body", 9585, 0, 1425, 690, nullptr},
    {"Frame2", "frmTQ47150_body", 60, 750, 5100, 1095, "整批複製"},
    {"lblFEE_YM", "Frame2", 120, 345, 705, 270, "年月"},
    {"txtFEE_YM", "Frame2", 930, 330, 800, 285, ""},
    {"Label2", "Frame2", 1860, 375, 3000, 270, "如:要產生9405月收費單,則輸入9405"},
    {"chkSFEE", "Frame2", 555, 735, 2520, 270, "使用新費用,備註第一碼為"},
    {"txtSFEE", "Frame2", 2895, 720, 405, 285, "*"},
    {"Frame3", "frmTQ47150_body", 5130, 750, 5835, 1095, "設定[增減費用] "},
    {"Label3_0", "Frame3", 90, 345, 1410, 300, "☆增加項目："},
    {"txtADD_FEE_KIND_DESC", "Frame3", 1455, 300, 3855, 315, ""},
    {"cmdSELECT_0", "Frame3", 5340, 300, 345, 285, "..."},
    {"Label3_1", "Frame3", 75, 675, 1380, 300, "☆減少項目："},
    {"txtDEL_FEE_KIND_DESC", "Frame3", 1455, 630, 3855, 315, ""},
    {"cmdSELECT_1", "Frame3", 5340, 645, 345, 285, "..."},
    {"Frame1", "frmTQ47150_body", 30, 1950, 10890, 5835, "請先勾選要複製產生費用的班級"},
    {"grdTQ47150", "Frame1", 120, 300, 10560, 4995, nullptr},
    {"cmdSel_All", "Frame1", 465, 5355, 1035, 375, "全選"},
    {"cmdSel_None", "Frame1", 1620, 5355, 1035, 375, "全不選"},
    {"Label6", "Frame1", 3630, 5370, 5535, 435, "注意.欲轉當前請先這月學生應收費用入帳,否則轉檔後會將"},
    {"Label7", "Frame1", 4200, 5610, 3015, 255, "未入帳的金額結轉至下月應收中."},
    {"Command1", "Frame1", 9090, 5350, 1320, 375, "開始轉檔"},
    {"fraProg", "Frame1", 2640, 1275, 6150, 1110, nullptr},
    {"Label8", "fraProg", 210, 105, 3780, 360, "轉檔中..請稍待..."},
    {"ProgressBar1", "fraProg", 180, 480, 5670, 465, nullptr},
    {"picBrn", "frmTQ47150_body", 6240, 1680, 4560, 4440, nullptr},
    {"grdBrn", "picBrn", 75, 45, 4395, 3840, nullptr},
    {"cmdAll", "picBrn", 195, 3945, 850, 375, "全選"},
    {"cmdNo", "picBrn", 1095, 3945, 850, 375, "全不選"},
    {"cmdOk", "picBrn", 2640, 3945, 850, 375, "確定"},
    {"cmdCancel", "picBrn", 3570, 3945, 850, 375, "取消"},
};

QString Caption(const QWidget& control) {
  if (auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  if (auto* frame = qobject_cast<const QGroupBox*>(&control)) return frame->title();
  return QString();
}

int Pixels(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }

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

TEST_F(WindowLayoutTest, EveryControlHasItsNameContainerPlaceAndCaption) {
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
    const QRect geometry = control->geometry();
    EXPECT_EQ(geometry.left(), Pixels(place.left));
    EXPECT_EQ(geometry.top(), Pixels(place.top));
    EXPECT_EQ(geometry.height(), Pixels(place.height));
    if (qobject_cast<QLabel*>(control)) {
      // A label grows to its caption where the face at hand draws it wider.
      EXPECT_GE(geometry.width(), Pixels(place.width));
      EXPECT_LE(geometry.width(), Pixels(place.width) + 12);
    } else {
      EXPECT_EQ(geometry.width(), Pixels(place.width));
    }
    if (place.caption) {
      EXPECT_EQ(Caption(*control), QString::fromUtf8(place.caption));
    }
  }
}

TEST_F(WindowLayoutTest, ClassKindBoxesAreStackedAtTheRightOfTheClassFrame) {
  // Box 0 stands above box 1, apart from it as box 1 from box 2.
  const int tops[] = {270, 570, 870, 1200, 1530, 1860, 2160, 2490, 2790, 3120, 3420, 3750, 4080, 4410, 4710, 5040};
  const GridControl& grid = *world_.Controls().grdTQ47150;
  for (int i = 0; i < kClassKindBoxCount; ++i) {
    SCOPED_TRACE(i);
    auto* box = world_.Window().findChild<ClassKindBox*>(QStringLiteral("chkCLASS_KIND_%1").arg(i));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box, world_.Controls().chkCLASS_KIND[i]);
    EXPECT_EQ(box->parentWidget()->objectName(), "Frame1");
    EXPECT_EQ(box->x(), Pixels(9045));
    EXPECT_EQ(box->y(), Pixels(tops[i]));
    EXPECT_EQ(box->height(), Pixels(255));
    // As wide as the room left of the grid's scroll bar allows.
    EXPECT_LE(box->width(), Pixels(1750));
    EXPECT_GE(box->width(), Pixels(1300));
    if (i > 0) {
      EXPECT_FALSE(box->geometry().intersects(world_.Controls().chkCLASS_KIND[i - 1]->geometry()));
    }
    EXPECT_TRUE(world_.Controls().Frame1->rect().contains(box->geometry()));
  }
  // The first box lies in the grid's empty right part, clear of the frame's caption.
  EXPECT_GE(world_.Controls().chkCLASS_KIND[0]->y(), grid.y() - 2);
  EXPECT_FALSE(world_.Controls().chkCLASS_KIND[0]->isEnabled());
  EXPECT_TRUE(world_.Controls().chkCLASS_KIND[1]->isEnabled());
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
  EXPECT_EQ(c.stbStatus->height(), Pixels(345));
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

TEST_F(WindowLayoutTest, TheBodyIsLaidOutAtItsDesignSize) {
  frmTQ47150& window = world_.Window();
  EXPECT_EQ(world_.Controls().body->width(), Pixels(11010));
  EXPECT_EQ(world_.Controls().body->height(), Pixels(7800));
  EXPECT_EQ(window.height(), window.menuBar()->height() + Pixels(7800) + Pixels(345));
}

}  // namespace
}  // namespace tq::test
