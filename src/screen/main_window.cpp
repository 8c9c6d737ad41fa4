#include "screen/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "common/host.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/sql_error_box.h"
#include "screen/center_form.h"
#include "screen/class_grid.h"
#include "screen/class_kind_box.h"
#include "screen/clickable_label.h"
#include "screen/fee_kind_picker.h"
#include "screen/grid_control.h"
#include "screen/month_entry.h"
#include "screen/qt_text.h"
#include "screen/screen_fonts.h"
#include "screen/screen_texts.h"
#include "screen/status_panels.h"
#include "screen/toolbar_images.h"
#include "screen/toolbar_menus.h"
#include "startup/startup.h"

namespace tq {
namespace {

// The window's light grey body (colour value 00E0E0E0, blue-green-red).
const QColor kBodyColour(0xE0, 0xE0, 0xE0);
const QColor kWarningColour(0xFF, 0x00, 0x00);
const QColor kPickerColour(0xF4, 0xF0, 0xE4);

// The window was laid out at 11010 x 8145 twips below its menu bar; the
// status bar takes the bottom 345 twips.
constexpr double kBodyWidth = 11010;
constexpr double kBodyHeight = 7800;
constexpr double kStatusBarHeight = 345;

// Tops of the class-kind boxes 0 to 15, stacked at the right of Frame1.
// Box 0 stands above box 1 as box 1 stands above box 2: at 480 it would lie
// under box 1, 90 twips below it, and its caption could not be read.
constexpr double kClassKindBoxTops[kClassKindBoxCount] = {270,  570,  870,  1200, 1530, 1860, 2160, 2490,
                                                          2790, 3120, 3420, 3750, 4080, 4410, 4710, 5040};
constexpr double kClassKindBoxLeft = 9045;
constexpr double kClassKindBoxWidth = 1750;

// The class grid's place in Frame1.
constexpr double kClassGridLeft = 120;
constexpr double kClassGridWidth = 10560;

// Once the window has been laid out, a pixel stands for 15 twips of the
// design, whatever the display (the first layout sees to that).
constexpr double kDesignTwipsPerPixel = 15;

template <class Control>
Control* Make(QWidget* container, const QString& name) {
  auto* control = new Control(container);
  control->setObjectName(name);
  return control;
}

QLabel* MakeLabel(QWidget* container, const QString& name, const char* caption, const QFont& font) {
  auto* label = Make<QLabel>(container, name);
  label->setTextFormat(Qt::PlainText);
  label->setText(Q(caption));
  label->setFont(font);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A caption is never cut: where the face at hand draws it wider than
  // its place, the label grows to the right over empty body.
  label->setMinimumWidth(label->sizeHint().width());
  return label;
}

// The progress display stays readable in the disabled window of a run.
void KeepColoursWhenDisabled(QWidget& widget) {
  QPalette palette = widget.palette();
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::Highlight, QPalette::Base,
                                         QPalette::Window, QPalette::Button, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
  }
  widget.setPalette(palette);
}

QPushButton* MakeButton(QWidget* container, const QString& name, const char* caption, const QFont& font) {
  auto* button = Make<QPushButton>(container, name);
  button->setText(Q(caption));
  button->setFont(font);
  button->setAutoDefault(false);
  // The buttons show the screen's own pointer.
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QGroupBox* MakeFrame(QWidget* container, const QString& name, const char* caption) {
  auto* frame = Make<QGroupBox>(container, name);
  frame->setTitle(Q(caption));
  frame->setFont(ScreenFont(kNewMingFace, 11.25));
  return frame;
}

int Pixels(double twips, double twipsPerPixel) { return static_cast<int>(std::lround(twips / twipsPerPixel)); }

}  // namespace

frmTQ47150::frmTQ47150(DataAccess& data, Host& host, QWidget* parent)
    : QMainWindow(parent),
      data_(data),
      host_(host),
      endProcess_([] { QCoreApplication::exit(0); }),
      clerkGuidePath_(ClerkGuidePath(ExecutableFolder())) {
  setObjectName(QStringLiteral("frmTQ47150"));
  setWindowTitle(Q(kAppTitle));
  setWindowIcon(WindowImage());

  c_.body = Make<QWidget>(this, QStringLiteral("frmTQ47150_body"));
  QPalette body = c_.body->palette();
  body.setColor(QPalette::Window, kBodyColour);
  c_.body->setPalette(body);
  c_.body->setAutoFillBackground(true);
  setCentralWidget(c_.body);

  BuildToolbarsAndMenus();
  BuildMonthFrame();
  BuildFeeKindFrame();
  BuildClassFrame();
  BuildPicker();
  BuildStatusBar();

  c_.Timer1 = new QTimer(this);
  c_.Timer1->setObjectName(QStringLiteral("Timer1"));
  c_.Timer1->setInterval(100);

  monthEntry_ = new MonthEntryFilter(*this, c_.txtFEE_YM, c_.txtSFEE);
  SetTabOrder();
  ConnectHandlers();

  const double perPixelX = layout_.TwipsPerPixelX();
  const double perPixelY = layout_.TwipsPerPixelY();
  resize(Pixels(kBodyWidth, perPixelX),
         menuBar()->sizeHint().height() + Pixels(kBodyHeight, perPixelY) + Pixels(kStatusBarHeight, perPixelY));
}

frmTQ47150::~frmTQ47150() {
  // The override pointer of an interrupted run must not outlive the window.
  if (running_) QApplication::restoreOverrideCursor();
}

void frmTQ47150::Place(QWidget* control, double left, double top, double width, double height) {
  layout_.Place(control, {left, top, width, height});
}

void frmTQ47150::BuildMonthFrame() {
  const QFont large = ScreenFont(kNewMingFace, 11.25);
  c_.Frame2 = MakeFrame(c_.body, QStringLiteral("Frame2"), "整批複製");
  Place(c_.Frame2, 60, 750, 5100, 1095);

  const QFont normal = ScreenFont(kNewMingFace, kDefaultPointSize);
  c_.lblFEE_YM = MakeLabel(c_.Frame2, QStringLiteral("lblFEE_YM"), "年月", normal);
  c_.lblFEE_YM->setAlignment(Qt::AlignRight | Qt::AlignTop);
  Place(c_.lblFEE_YM, 120, 345, 705, 270);

  c_.txtFEE_YM = Make<QLineEdit>(c_.Frame2, QStringLiteral("txtFEE_YM"));
  c_.txtFEE_YM->setFont(large);
  c_.txtFEE_YM->setAlignment(Qt::AlignCenter);
  c_.txtFEE_YM->setMaxLength(6);
  Place(c_.txtFEE_YM, 930, 330, 800, 285);

  c_.Label2 = MakeLabel(c_.Frame2, QStringLiteral("Label2"), "如:要產生9405月收費單,則輸入9405",
                        ScreenFont(kNewMingFace, 9.75));
  Place(c_.Label2, 1860, 375, 3000, 270);

  c_.chkSFEE = Make<QCheckBox>(c_.Frame2, QStringLiteral("chkSFEE"));
  c_.chkSFEE->setText(Q("使用新費用,備註第一碼為"));
  c_.chkSFEE->setFont(normal);
  Place(c_.chkSFEE, 555, 735, 2520, 270);

  c_.txtSFEE = Make<QLineEdit>(c_.Frame2, QStringLiteral("txtSFEE"));
  c_.txtSFEE->setFont(large);
  c_.txtSFEE->setAlignment(Qt::AlignCenter);
  c_.txtSFEE->setMaxLength(1);
  c_.txtSFEE->setText(QStringLiteral("*"));
  // The mark box stands clear of the check box's caption, which the face
  // at hand may draw wider than the caption's place.
  const double captionEnd = 555 + c_.chkSFEE->sizeHint().width() * kDesignTwipsPerPixel;
  Place(c_.txtSFEE, std::max(2895.0, captionEnd), 720, 405, 285);
}

void frmTQ47150::BuildFeeKindFrame() {
  const QFont large = ScreenFont(kNewMingFace, 11.25);
  const QFont small = ScreenFont(kNewMingFace, 9.75);
  const QFont dots = ScreenFont(kSystemFace, 12, true);
  c_.Frame3 = MakeFrame(c_.body, QStringLiteral("Frame3"), "設定[增減費用] ");
  Place(c_.Frame3, 5130, 750, 5835, 1095);

  const char* captions[2] = {"☆增加項目：", "☆減少項目："};
  const double labelPlaces[2][4] = {{90, 345, 1410, 300}, {75, 675, 1380, 300}};
  const double descTops[2] = {300, 630};
  const double buttonTops[2] = {300, 645};
  for (int i = 0; i < 2; ++i) {
    auto* label = Make<ClickableLabel>(c_.Frame3, QStringLiteral("Label3_%1").arg(i));
    label->setTextFormat(Qt::PlainText);
    label->setText(Q(captions[i]));
    label->setFont(large);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setCursor(Qt::PointingHandCursor);
    Place(label, labelPlaces[i][0], labelPlaces[i][1], labelPlaces[i][2], labelPlaces[i][3]);
    c_.Label3[i] = label;

    auto* desc = Make<QLineEdit>(c_.Frame3, i == 0 ? QStringLiteral("txtADD_FEE_KIND_DESC")
                                                   : QStringLiteral("txtDEL_FEE_KIND_DESC"));
    desc->setFont(small);
    desc->setReadOnly(true);
    desc->setEnabled(false);
    Place(desc, 1455, descTops[i], 3855, 315);
    (i == 0 ? c_.txtADD_FEE_KIND_DESC : c_.txtDEL_FEE_KIND_DESC) = desc;

    c_.cmdSELECT[i] = MakeButton(c_.Frame3, QStringLiteral("cmdSELECT_%1").arg(i), "...", dots);
    Place(c_.cmdSELECT[i], 5340, buttonTops[i], 345, 285);
  }
  // The chosen codes, joined by ",", are kept out of sight.
  c_.txtADD_FEE_KIND = Make<QLineEdit>(c_.Frame3, QStringLiteral("txtADD_FEE_KIND"));
  c_.txtADD_FEE_KIND->hide();
  c_.txtDEL_FEE_KIND = Make<QLineEdit>(c_.Frame3, QStringLiteral("txtDEL_FEE_KIND"));
  c_.txtDEL_FEE_KIND->hide();
}

void frmTQ47150::BuildClassFrame() {
  const QFont large = ScreenFont(kNewMingFace, 11.25);
  const QFont small = ScreenFont(kNewMingFace, 9.75);
  c_.Frame1 = MakeFrame(c_.body, QStringLiteral("Frame1"), "請先勾選要複製產生費用的班級");
  Place(c_.Frame1, 30, 1950, 10890, 5835);

  c_.grdTQ47150 = Make<GridControl>(c_.Frame1, QStringLiteral("grdTQ47150"));
  c_.grdTQ47150->setFont(ScreenFont(kNewMingFace, kDefaultPointSize));
  c_.grdTQ47150->SetFormatString(kClassGridFormat);
  c_.grdTQ47150->SetRows(2);
  Place(c_.grdTQ47150, kClassGridLeft, 300, kClassGridWidth, 4995);

  // The boxes stand over the right part of the grid, where its columns
  // leave it empty, but end short of its scroll bar, so that a long class
  // list can still be scrolled. The scroll bar keeps its width in pixels as
  // the window grows, so the room left at the design size is the least.
  const int scrollBarRoom =
      2 * c_.grdTQ47150->frameWidth() +
      c_.grdTQ47150->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, c_.grdTQ47150->verticalScrollBar()) +
      2;
  const double boxWidth = std::min(
      kClassKindBoxWidth, kClassGridLeft + kClassGridWidth - scrollBarRoom * kDesignTwipsPerPixel - kClassKindBoxLeft);
  for (int i = 0; i < kClassKindBoxCount; ++i) {
    auto* box = Make<ClassKindBox>(c_.Frame1, QStringLiteral("chkCLASS_KIND_%1").arg(i));
    box->setFont(small);
    box->setAutoFillBackground(true);
    box->hide();
    Place(box, kClassKindBoxLeft, kClassKindBoxTops[i], boxWidth, 255);
    c_.chkCLASS_KIND[i] = box;
  }
  // The first kind's box shows its state but cannot be clicked.
  c_.chkCLASS_KIND[0]->setEnabled(false);

  c_.cmdSel_All = MakeButton(c_.Frame1, QStringLiteral("cmdSel_All"), "全選", large);
  Place(c_.cmdSel_All, 465, 5355, 1035, 375);
  c_.cmdSel_None = MakeButton(c_.Frame1, QStringLiteral("cmdSel_None"), "全不選", large);
  Place(c_.cmdSel_None, 1620, 5355, 1035, 375);
  // How many classes a run would take, over the grid's right end.
  c_.lblTickedCount = MakeLabel(c_.Frame1, QStringLiteral("lblTickedCount"), "", small);
  c_.lblTickedCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Place(c_.lblTickedCount, 7590, 30, 3150, 255);

  // One warning in bold red over two labels: post this month's receivables
  // first, or the run carries what is not yet posted into next month.
  const QFont warning = ScreenFont(kNewMingFace, 9.75, true);
  c_.Label6 = MakeLabel(c_.Frame1, QStringLiteral("Label6"), "注意.欲轉當前請先這月學生應收費用入帳,否則轉檔後會將",
                        warning);
  Place(c_.Label6, 3630, 5370, 5535, 435);
  c_.Label7 = MakeLabel(c_.Frame1, QStringLiteral("Label7"), "未入帳的金額結轉至下月應收中.", warning);
  Place(c_.Label7, 4200, 5610, 3015, 255);
  for (QLabel* label : {c_.Label6, c_.Label7}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kWarningColour);
    label->setPalette(palette);
  }

  c_.Command1 = MakeButton(c_.Frame1, QStringLiteral("Command1"), "開始轉檔", large);
  Place(c_.Command1, 9090, 5350, 1320, 375);

  c_.fraProg = Make<QFrame>(c_.Frame1, QStringLiteral("fraProg"));
  c_.fraProg->setFrameStyle(QFrame::NoFrame);
  c_.fraProg->setAutoFillBackground(true);
  c_.fraProg->hide();
  Place(c_.fraProg, 2640, 1275, 6150, 1920);
  c_.Label8 = MakeLabel(c_.fraProg, QStringLiteral("Label8"), kRunningText.data(), ScreenFont(kMingFace, 14.25, true));
  Place(c_.Label8, 210, 105, 3780, 360);
  // 停止 stays in reach while the rest of the window is not.
  c_.cmdStop = MakeButton(c_.fraProg, QStringLiteral("cmdStop"), "停止", ScreenFont(kNewMingFace, 11.25));
  Place(c_.cmdStop, 4770, 60, 1080, 420);
  // The whole run: classes done of those ticked, and the time left.
  c_.lblRunProgress = MakeLabel(c_.fraProg, QStringLiteral("lblRunProgress"), "", ScreenFont(kNewMingFace, 9.75));
  Place(c_.lblRunProgress, 180, 555, 5670, 285);
  c_.ProgressBarRun = Make<QProgressBar>(c_.fraProg, QStringLiteral("ProgressBarRun"));
  c_.ProgressBarRun->setRange(0, 1);
  c_.ProgressBarRun->setValue(0);
  c_.ProgressBarRun->setTextVisible(false);
  Place(c_.ProgressBarRun, 180, 870, 5670, 345);
  // The class at work, under it: a sign of life.
  c_.ProgressBar1 = Make<QProgressBar>(c_.fraProg, QStringLiteral("ProgressBar1"));
  c_.ProgressBar1->setRange(0, 10);
  c_.ProgressBar1->setValue(0);
  c_.ProgressBar1->setTextVisible(false);
  Place(c_.ProgressBar1, 180, 1320, 5670, 465);
  for (QWidget* part : {static_cast<QWidget*>(c_.fraProg), static_cast<QWidget*>(c_.Label8),
                        static_cast<QWidget*>(c_.lblRunProgress), static_cast<QWidget*>(c_.ProgressBarRun),
                        static_cast<QWidget*>(c_.ProgressBar1)}) {
    KeepColoursWhenDisabled(*part);
  }
}

void frmTQ47150::BuildPicker() {
  const QFont large = ScreenFont(kNewMingFace, 11.25);
  c_.picBrn = Make<QFrame>(c_.body, QStringLiteral("picBrn"));
  c_.picBrn->setFrameStyle(QFrame::Panel | QFrame::Raised);
  c_.picBrn->setLineWidth(2);
  QPalette palette = c_.picBrn->palette();
  palette.setColor(QPalette::Window, kPickerColour);
  c_.picBrn->setPalette(palette);
  c_.picBrn->setAutoFillBackground(true);
  c_.picBrn->hide();
  Place(c_.picBrn, 6240, 1680, 4560, 4440);

  c_.grdBrn = Make<GridControl>(c_.picBrn, QStringLiteral("grdBrn"));
  c_.grdBrn->setFont(ScreenFont(kNewMingFace, kDefaultPointSize));
  c_.grdBrn->SetFormatString(kFeeKindListFormat, 1);
  Place(c_.grdBrn, 75, 45, 4395, 3840);

  c_.cmdAll = MakeButton(c_.picBrn, QStringLiteral("cmdAll"), "全選", large);
  Place(c_.cmdAll, 195, 3945, 850, 375);
  c_.cmdNo = MakeButton(c_.picBrn, QStringLiteral("cmdNo"), "全不選", large);
  Place(c_.cmdNo, 1095, 3945, 850, 375);
  c_.cmdOk = MakeButton(c_.picBrn, QStringLiteral("cmdOk"), "確定", large);
  Place(c_.cmdOk, 2640, 3945, 850, 375);
  c_.cmdCancel = MakeButton(c_.picBrn, QStringLiteral("cmdCancel"), "取消", large);
  Place(c_.cmdCancel, 3570, 3945, 850, 375);
}

void frmTQ47150::BuildStatusBar() {
  c_.stbStatus = statusBar();
  c_.stbStatus->setObjectName(QStringLiteral("stbStatus"));
  c_.stbStatus->setFixedHeight(Pixels(kStatusBarHeight, layout_.TwipsPerPixelY()));
  statusPanels_ = new StatusPanels(*c_.stbStatus);
  statusPanels_->SetMessage(Q(kStartingStatus));
}

void frmTQ47150::SetTabOrder() {
  std::vector<QWidget*> order = {c_.txtFEE_YM, c_.chkSFEE, c_.txtSFEE, c_.cmdSELECT[0], c_.cmdSELECT[1],
                                 c_.grdTQ47150};
  for (ClassKindBox* box : c_.chkCLASS_KIND) order.push_back(box);
  for (QWidget* control : {static_cast<QWidget*>(c_.cmdSel_All), static_cast<QWidget*>(c_.cmdSel_None),
                           static_cast<QWidget*>(c_.Command1), static_cast<QWidget*>(c_.grdBrn),
                           static_cast<QWidget*>(c_.cmdAll), static_cast<QWidget*>(c_.cmdNo),
                           static_cast<QWidget*>(c_.cmdOk), static_cast<QWidget*>(c_.cmdCancel)}) {
    order.push_back(control);
  }
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void frmTQ47150::ConnectHandlers() {
  connect(c_.grdTQ47150, &GridControl::MouseReleased, this, &frmTQ47150::OnGridMouseReleased);
  connect(c_.grdTQ47150, &GridControl::MarkKeyPressed, this, &frmTQ47150::OnGridMouseReleased);
  // Every way a tick changes (a click, 全選, a kind's box, a load) changes a mark cell.
  connect(c_.grdTQ47150, &QTableWidget::itemChanged, this,
          [this] { c_.lblTickedCount->setText(TickedCountText(*c_.grdTQ47150)); });
  connect(c_.cmdSel_All, &QPushButton::clicked, this, &frmTQ47150::OnSelectAll);
  connect(c_.cmdSel_None, &QPushButton::clicked, this, &frmTQ47150::OnSelectNone);
  for (int i = 0; i < kClassKindBoxCount; ++i) {
    connect(c_.chkCLASS_KIND[i], &QCheckBox::clicked, this, [this, i] { OnClassKindBoxClicked(i); });
  }
  for (int i = 0; i < 2; ++i) {
    connect(c_.cmdSELECT[i], &QPushButton::clicked, this, [this, i] { OpenFeeKindPicker(i); });
    connect(c_.Label3[i], &ClickableLabel::clicked, this, [this, i] { LaunchFeeKindSetup(i); });
  }
  connect(c_.grdBrn, &GridControl::MouseReleased, this, &frmTQ47150::OnPickerMouseReleased);
  connect(c_.grdBrn, &GridControl::MarkKeyPressed, this, &frmTQ47150::OnPickerMouseReleased);
  connect(c_.cmdAll, &QPushButton::clicked, this, &frmTQ47150::OnPickerSelectAll);
  connect(c_.cmdNo, &QPushButton::clicked, this, &frmTQ47150::OnPickerSelectNone);
  connect(c_.cmdOk, &QPushButton::clicked, this, &frmTQ47150::ConfirmFeeKindPicker);
  connect(c_.cmdCancel, &QPushButton::clicked, this, &frmTQ47150::CloseFeeKindPicker);
  connect(c_.Command1, &QPushButton::clicked, this, &frmTQ47150::RunTicked);
  connect(c_.cmdStop, &QPushButton::clicked, this, &frmTQ47150::RequestStop);
  connect(c_.Timer1, &QTimer::timeout, this, &frmTQ47150::AdvanceProgress);
}

void frmTQ47150::Load() {
  CenterForm(*this);
  c_.grdTQ47150->SetColWidth(kClassGridKindColumn, 0);
  layout_.RecordFormSize(*this);
  // Below its size at Load the layout keeps its controls where they are,
  // and the window would cut them off: it goes no smaller.
  setMinimumSize(size());
  try {
    LoadClassGrid(data_, *c_.grdTQ47150);
  } catch (const DbError& error) {
    FillClassGrid(*c_.grdTQ47150, {});
    ShowSqlErrorBox(host_, error);
  }
  try {
    LoadClassKinds(data_, c_.chkCLASS_KIND);
  } catch (const DbError& error) {
    FillClassKindBoxes(c_.chkCLASS_KIND, {});
    ShowSqlErrorBox(host_, error);
  }
}

void frmTQ47150::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The window's frame is known once it is shown: centre it once more, so
  // that the frame, not only the inside, sits in the middle.
  if (!shownOnce_) {
    shownOnce_ = true;
    if (layout_.ReferenceHeight() != 0) CenterForm(*this);
  }
}

void frmTQ47150::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  layout_.ScaleFormControls(*this);
}

}  // namespace tq
