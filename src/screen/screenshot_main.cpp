// tq47150-screenshot OUT_DIR [--app-folder DIR] USER_ID ARG2 BRANCH ARG4
// Renders the window (best on the offscreen platform) into PNG files: after
// Load, with classes ticked and a month typed, with the fee-kind picker
// open, the preview of "查詢", during a run and after it, the run's report
// and the undo's question. Boxes are written to stdout instead of shown.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "data/data_access.h"
#include "data/open_connection.h"
#include "screen/class_kind_box.h"
#include "screen/grid_control.h"
#include "screen/main_window.h"
#include "screen/qt_host.h"
#include "screen/qt_language.h"
#include "screen/history_window.h"
#include "screen/qt_text.h"
#include "screen/report_window.h"
#include "screen/screen_fonts.h"
#include "screen/screen_start.h"

namespace {

class PrintingHost : public tq::QtHost {
 public:
  void ShowMessage(std::string_view text, std::string_view caption, tq::MessageIcon) override {
    std::cout << "[" << caption << "] " << tq::BoxText(text).toStdString() << "\n";
  }
  bool ShowMessageOffering(std::string_view text, std::string_view caption, tq::MessageIcon icon,
                           std::string_view) override {
    ShowMessage(text, caption, icon);
    return false;
  }
  // A question is pictured as the clerk sees it, when a file is named for
  // it, and answered 否.
  bool AskYesNo(std::string_view text, std::string_view caption) override {
    std::cout << "[" << caption << "] " << tq::BoxText(text).toStdString() << "\n";
    if (questionPicture.isEmpty()) return false;
    QMessageBox box(QMessageBox::NoIcon, tq::Q(caption), tq::BoxText(text), QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    box.setDefaultButton(QMessageBox::No);
    box.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    pictured = box.grab().save(questionPicture);
    std::cout << questionPicture.toStdString() << "\n";
    questionPicture.clear();
    return false;
  }
  QString questionPicture;
  bool pictured = false;
};

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool Save(QWidget& window, const QString& folder, const char* name) {
  Settle();
  const QString path = QDir(folder).filePath(QString::fromLatin1(name));
  if (!window.grab().save(path)) {
    std::cerr << "tq47150-screenshot: cannot write " << path.toStdString() << "\n";
    return false;
  }
  std::cout << path.toStdString() << "\n";
  return true;
}

// A click in the middle of a data row of a grid.
void ClickRow(tq::GridControl& grid, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QRect cell = grid.visualItemRect(grid.item(row - 1, 0));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, QPoint(cell.center().x(), cell.center().y()));
}

// The box of a start that cannot reach its database (a MariaDB server that
// is not running), as the clerk sees it before any window: the cause, what
// to do and the button 檢查設定.
bool SaveStartUpFailure(const QString& folder) {
  class KeepingHost : public PrintingHost {
   public:
    void ShowMessage(std::string_view text, std::string_view caption, tq::MessageIcon icon) override {
      kept = {std::string(text), std::string(caption), icon};
    }
    struct Box {
      std::string text, caption;
      tq::MessageIcon icon = tq::MessageIcon::None;
    } kept;
  };
  const QTemporaryDir programFolder;
  const QString appFolder = programFolder.path();
  QFile connect(QDir(appFolder).filePath(QStringLiteral("connect.TXT")));
  if (!connect.open(QIODevice::WriteOnly)) return false;
  connect.write("Driver=MariaDB;Server=127.0.0.1;Port=1;Database=tq;Uid=clerk;Pwd=secret\r\n");
  connect.close();
  KeepingHost host;
  tq::ProgramContext context;
  tq::DataAccess data(context, host);
  tq::OpenConnection(data, appFolder.toStdString());
  const std::unique_ptr<QMessageBox> box = tq::MessageBox(host.kept.text, host.kept.caption, host.kept.icon, tq::kSiteCheckButton);
  box->show();
  const bool saved = Save(*box, folder, "tq47150-start-up-failure.png");
  box->close();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tq47150-screenshot OUT_DIR [--app-folder DIR] USER_ID ARG2 BRANCH ARG4\n";
    return 2;
  }
  // As the screen does: the values are read before Qt could take any.
  const tq::ScreenArguments arguments = tq::ReadScreenArguments(argc - 1, argv + 1);
  tq::QtCommandLine qtCommandLine(argc, argv);
  QApplication app(qtCommandLine.argc, qtCommandLine.argv);
  app.setFont(tq::ScreenFont(tq::kNewMingFace, tq::kDefaultPointSize));
  tq::UseTraditionalChineseForQt(app);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);

  PrintingHost host;
  tq::ProgramContext context;
  tq::DataAccess data(context, host);
  int exitStatus = 0;
  const auto opened = tq::OpenScreen(context, data, host, arguments, exitStatus);
  if (!opened) return exitStatus;
  tq::frmTQ47150& window = *opened;
  host.SetWindow(&window);
  window.SetEndProcess([] {});
  Settle();
  bool ok = Save(window, folder, "tq47150-loaded.png");

  const tq::ScreenControls& c = window.Controls();
  QTest::mouseClick(c.txtFEE_YM, Qt::LeftButton);
  QTest::keyClicks(c.txtFEE_YM, QStringLiteral("9405"));
  QTest::keyClick(c.txtFEE_YM, Qt::Key_Return);
  Settle();
  ClickRow(*c.grdTQ47150, 2);
  ClickRow(*c.grdTQ47150, 4);
  ClickRow(*c.grdTQ47150, 6, Qt::ShiftModifier);
  if (!c.chkCLASS_KIND[2]->isHidden()) c.chkCLASS_KIND[2]->click();
  c.chkSFEE->click();
  ok = Save(window, folder, "tq47150-ticked.png") && ok;

  c.cmdSELECT[0]->click();
  Settle();
  if (c.grdBrn->Rows() > 3) {
    ClickRow(*c.grdBrn, 1);
    ClickRow(*c.grdBrn, 3);
  }
  ok = Save(window, folder, "tq47150-picker.png") && ok;
  c.cmdOk->click();
  Settle();
  ok = Save(window, folder, "tq47150-picked.png") && ok;

  // "查詢": what the run would write, before it writes anything, without
  // the run's pauses; how long it took is printed.
  QElapsedTimer previewTime;
  previewTime.start();
  window.findChild<QAction*>(QStringLiteral("Toolbar1_Query"))->trigger();
  if (window.LastReport()) {
    std::printf("preview of %zu classes: %.2f s\n", window.LastReport()->classes.size(),
                static_cast<double>(previewTime.elapsed()) / 1000.0);
  }
  if (tq::ReportWindow* preview = window.ShownReportWindow()) {
    ok = Save(*preview, folder, "tq47150-preview.png") && ok;
    preview->close();
  } else {
    std::cerr << "tq47150-screenshot: the preview showed no window\n";
    ok = false;
  }

  // The first class's run is pictured while it works.
  bool pictured = false;
  window.SetClassRunner([&](tq::DataAccess& access, const tq::FeeRunRequest& request) {
    if (!pictured) {
      pictured = true;
      for (int tick = 0; tick < 4; ++tick) window.AdvanceProgress();
      ok = Save(window, folder, "tq47150-running.png") && ok;
    }
    return tq::RunClassFeeTransfer(access, request);
  });
  c.Command1->click();
  Settle();
  ok = Save(window, folder, "tq47150-done.png") && ok;
  if (tq::ReportWindow* report = window.ShownReportWindow()) {
    ok = Save(*report, folder, "tq47150-report.png") && ok;
  } else {
    std::cerr << "tq47150-screenshot: the run showed no report\n";
    ok = false;
  }

  // 撤銷轉檔: the question with what the undo's preview found, answered 否.
  host.questionPicture = QDir(folder).filePath(QStringLiteral("tq47150-undo-question.png"));
  c.mnuUndo->trigger();
  Settle();
  if (!host.pictured) {
    std::cerr << "tq47150-screenshot: the undo asked no question\n";
    ok = false;
  }

  // 轉檔紀錄: the run with its classes beneath, the preview shown too.
  c.mnuHistory->trigger();
  if (auto* history = window.findChild<tq::HistoryWindow*>(QStringLiteral("frmRunHistory"))) {
    history->PreviewsShown().setChecked(true);
    Settle();
    ok = Save(*history, folder, "tq47150-history.png") && ok;
  } else {
    std::cerr << "tq47150-screenshot: 轉檔紀錄 showed no window\n";
    ok = false;
  }
  ok = SaveStartUpFailure(folder) && ok;
  return ok ? 0 : 1;
}
