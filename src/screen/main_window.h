#pragma once
// The main screen frmTQ47150, the only window of the program: the fee month
// and new-price mark, the fee kinds to add and to drop, the class grid with
// its class-kind boxes, the run with its progress display, two toolbars, the
// menus and the status bar. Its handlers live beside the parts they serve:
// class_grid and class_selection (loading and ticking), fee_kind_picker,
// month_entry, run_driver (with the preview and the report window of
// report_window), toolbar_menus, proportional_layout.
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/site_files.h"
#include "feerun/class_loop.h"
#include "feerun/run_pace.h"
#include "screen/class_selection.h"
#include "screen/proportional_layout.h"
#include "screen/report_window.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QUrl;

namespace tq {

class ClassKindBox;
class ClickableLabel;
class DataAccess;
class GridControl;
class Host;
class MonthEntryFilter;
class StatusPanels;

// Every control of the window, by the name it carries as its object name.
// Control arrays carry their name with the index: Label3_0, cmdSELECT_1,
// chkCLASS_KIND_15.
struct ScreenControls {
  QWidget* body = nullptr;
  QWidget* Toolbar1 = nullptr;
  QWidget* Toolbar2 = nullptr;

  QGroupBox* Frame2 = nullptr;
  QLabel* lblFEE_YM = nullptr;
  QLineEdit* txtFEE_YM = nullptr;
  QLabel* Label2 = nullptr;
  QCheckBox* chkSFEE = nullptr;
  QLineEdit* txtSFEE = nullptr;

  QGroupBox* Frame3 = nullptr;
  std::array<ClickableLabel*, 2> Label3{};
  QLineEdit* txtADD_FEE_KIND_DESC = nullptr;
  QLineEdit* txtDEL_FEE_KIND_DESC = nullptr;
  QLineEdit* txtADD_FEE_KIND = nullptr;
  QLineEdit* txtDEL_FEE_KIND = nullptr;
  std::array<QPushButton*, 2> cmdSELECT{};

  QGroupBox* Frame1 = nullptr;
  GridControl* grdTQ47150 = nullptr;
  ClassKindBoxes chkCLASS_KIND{};
  QPushButton* cmdSel_All = nullptr;
  QPushButton* cmdSel_None = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QPushButton* Command1 = nullptr;
  QFrame* fraProg = nullptr;
  QLabel* Label8 = nullptr;
  QPushButton* cmdStop = nullptr;
  QLabel* lblRunProgress = nullptr;
  QProgressBar* ProgressBarRun = nullptr;
  QProgressBar* ProgressBar1 = nullptr;

  QFrame* picBrn = nullptr;
  GridControl* grdBrn = nullptr;
  QPushButton* cmdAll = nullptr;
  QPushButton* cmdNo = nullptr;
  QPushButton* cmdOk = nullptr;
  QPushButton* cmdCancel = nullptr;

  QStatusBar* stbStatus = nullptr;
  QTimer* Timer1 = nullptr;

  QMenu* mnuFile = nullptr;
  QAction* mnuHome = nullptr;
  QAction* mnuEnd = nullptr;
  QMenu* mnuData = nullptr;
  QAction* mnuClear = nullptr;
  QAction* mnuUndo = nullptr;
  QAction* mnuUndoPreview = nullptr;
  QAction* mnuHistory = nullptr;
  QAction* mnuSiteCheck = nullptr;
  QMenu* mnuHelpx = nullptr;
  QAction* mnuExample = nullptr;
  QAction* mnuHelp = nullptr;
};

// Whom the fee-kind picker chooses for: cmdSELECT(0) adds, any other drops.
enum class PickerTarget { Add, Drop };

class frmTQ47150 : public QMainWindow {
  Q_OBJECT

 public:
  frmTQ47150(DataAccess& data, Host& host, QWidget* parent = nullptr);
  ~frmTQ47150() override;

  // Centres the window, hides the class grid's kind column, records the
  // window size for the proportional layout and loads the grid and the
  // class-kind boxes. A failing loader shows its SQL error box and leaves
  // an empty grid; the screen stays usable.
  void Load();

  // The screen's single way of writing the status bar's message panel.
  void ReportStatus(std::string_view text);

  // Handlers, by their part of the screen.
  void OnGridMouseReleased();
  void OnSelectAll();
  void OnSelectNone();
  void OnClassKindBoxClicked(int index);

  void OpenFeeKindPicker(int index);
  void OnPickerMouseReleased();
  void OnPickerSelectAll();
  void OnPickerSelectNone();
  void ConfirmFeeKindPicker();
  void CloseFeeKindPicker();

  void LeaveMonthBox();

  void RunTicked();
  void AdvanceProgress();
  // "查詢": the ticked classes run, counted and undone; nothing is written.
  void PreviewTicked();
  // "撤銷轉檔": the typed month of the ticked classes taken back, once the
  // clerk has read what the undo's preview found it will take back.
  void UndoTicked();
  // 試算撤銷轉檔: the undo's preview, which writes nothing.
  void PreviewUndoTicked();
  // "停止": the run stops once the class at work is done.
  void RequestStop();
  bool StopRequested() const { return stopRequested_; }
  // The run bar and its line: classes done of those ticked, the time left.
  void ShowRunProgress(int classesDone, int classCount);
  // "轉檔紀錄": the run record of the branch in a window of its own.
  void OpenRunHistory();
  // "列印": the report of the last run or preview.
  void PrintLastReport();

  void OnToolbarButton(const QString& key);
  void ClearScreen();
  void ExitProgram();
  void OpenHelpDocument();
  void LaunchFeeKindSetup(int index);
  // "檢查設定": the site's check, its findings in one box.
  void CheckSiteSettings();

  const ScreenControls& Controls() const { return c_; }
  ProportionalLayout& Layout() { return layout_; }
  bool IsRunning() const { return running_; }
  PickerTarget CurrentPickerTarget() const { return pickerTarget_; }
  // The report of the last run or preview, and its window while it is open.
  const std::optional<RunReport>& LastReport() const { return lastReport_; }
  ReportWindow* ShownReportWindow() const { return reportWindow_; }

  // Seams for the tests and for main.
  void SetClassRunner(ClassRunner runner) { classRunner_ = std::move(runner); }
  void SetEndProcess(std::function<void()> endProcess) { endProcess_ = std::move(endProcess); }
  void SetDocumentOpener(std::function<bool(const QUrl&)> opener) { openDocument_ = std::move(opener); }
  void SetClerkGuidePath(std::string path) { clerkGuidePath_ = std::move(path); }
  void SetReportDialogs(ReportDialogs dialogs) { reportDialogs_ = std::move(dialogs); }
  // How the program folder was chosen, for 檢查設定; unset, it counts as given.
  void SetProgramFolderChoice(ProgramFolderChoice choice) { folderChoice_ = std::move(choice); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMonthFrame();
  void BuildFeeKindFrame();
  void BuildClassFrame();
  void BuildPicker();
  void BuildToolbarsAndMenus();
  void BuildStatusBar();
  void SetTabOrder();
  void ConnectHandlers();
  void Place(QWidget* control, double left, double top, double width, double height);

  void EnterRunningState();
  void LeaveRunningState();
  // The month to run, or empty after the box that says what is wrong with it.
  std::optional<std::string> MonthForRun();
  std::vector<std::string> TickedClassNos() const;
  // The ticked classes, or empty after the box that asks to tick some.
  std::vector<std::string> TickedClassesOrSay();
  // The typed month and the ticked classes an undo has something to take
  // back from; none when the clerk was told why not.
  std::optional<std::pair<std::string, std::vector<std::string>>> UndoableTicked();
  // True when the month fits every ticked class, or the clerk answered 是
  // to the question that names the classes it does not fit.
  bool MonthConfirmed(const std::string& month, const std::vector<std::string>& classNos);
  RunReport RunInRunningState(const std::string& month, const std::vector<std::string>& classNos, ClassWork work,
                              bool dryRun);
  // Keeps the report for "列印" and shows it in place of the last one.
  void ShowReport(RunReport report);
  // A window of the run's own, over the middle of the main window, where
  // the clerk is looking.
  void ShowOverTheWindow(QWidget* shown);

  DataAccess& data_;
  Host& host_;
  ScreenControls c_;
  ProportionalLayout layout_;
  StatusPanels* statusPanels_ = nullptr;
  MonthEntryFilter* monthEntry_ = nullptr;
  PickerTarget pickerTarget_ = PickerTarget::Add;
  bool running_ = false;
  bool shownOnce_ = false;
  QPointer<QWidget> focusBeforeRun_;
  // What the running state disabled, enabled again when it ends.
  std::vector<QPointer<QWidget>> disabledForRun_;
  bool stopRequested_ = false;
  RunPace runPace_;
  int runClassCount_ = 0;
  QPointer<QWidget> historyWindow_;
  ClassRunner classRunner_;  // empty: the real run
  std::function<void()> endProcess_;
  std::function<bool(const QUrl&)> openDocument_;
  std::string clerkGuidePath_;
  ReportDialogs reportDialogs_ = StandardReportDialogs();
  std::optional<RunReport> lastReport_;
  QPointer<ReportWindow> reportWindow_;
  std::optional<ProgramFolderChoice> folderChoice_;
};

}  // namespace tq
