/*
 * Shows the recorded runs of one branch as a tree, runs on top and their classes beneath, and lets
 * the user filter, sort, save, print and undo them. Reload turns the filter fields into a query,
 * keeps the answer in entries_ and rebuilds the tree from it. Tree lines hold no records, only
 * indexes into entries_, so the two must always be replaced together. Saving and undoing go back
 * through those indexes; printing takes the text of the tree's cells.
 */
#include "screen/history_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "common/host.h"
#include "common/text_helpers.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/sql_error_box.h"
#include "feerun/run_history_text.h"
#include "feerun/run_record.h"
#include "screen/qt_text.h"
#include "screen/screen_fonts.h"

namespace tq {
namespace {

constexpr std::string_view kCaption = "注意";
// A list of indexes into entries_, kept on column 0: a class line holds one, a run line those of
// all its classes.
constexpr int kEntriesRole = Qt::UserRole + 1;
constexpr int kSortRole = Qt::UserRole + 2;
constexpr int kSecondsInADay = 24 * 60 * 60;
// The columns that sort by a number rather than by their text.
constexpr int kFirstFigureColumn = 9;
constexpr int kLastFigureColumn = 12;

// A line of the tree that sorts by the number behind a cell where it has
// one: the figures by their value after the run.
class RecordItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    // By time, a run's classes stay in the order they were ticked, which
    // is the order they ran, whichever way the runs are sorted.
    if (parent() != nullptr && column <= 1) {
      // Qt sorts descending by swapping the two operands, and flipping the test for class lines
      // cancels that. For entries 4 and 5 Qt asks whether 5 comes before 4; the flipped test, 5 >
      // 4, says yes, and 4 stays above 5.
      const bool descending = treeWidget()->header()->sortIndicatorOrder() == Qt::DescendingOrder;
      const int mine = data(0, kEntriesRole).toList().value(0).toInt();
      const int theirs = other.data(0, kEntriesRole).toList().value(0).toInt();
      return descending ? mine > theirs : mine < theirs;
    }
    const QVariant mine = data(column, kSortRole);
    const QVariant theirs = other.data(column, kSortRole);
    if (mine.isValid() && theirs.isValid()) return mine.toLongLong() < theirs.toLongLong();
    return text(column) < other.text(column);
  }
};

// "145,050 → 146,200" sorts as 146,200; "3（1,200）" as 3.
std::optional<long long> SortedFigure(const std::string& cell) {
  // Only what follows the last arrow counts, the value after the run; a cell without an arrow is
  // read whole.
  std::string shown = cell;
  const size_t arrow = shown.rfind("→");
  if (arrow != std::string::npos) shown = shown.substr(arrow + std::string("→").size());
  std::string digits;
  bool negative = false;
  // Commas and blanks are skipped, and any other character after a digit ends the number:
  // "146,200" gathers 146200, while "3（1,200）" stops at the bracket with 3. A minus sign counts
  // only before the first digit; other text ahead of the digits is passed over.
  for (const char c : shown) {
    if (c >= '0' && c <= '9') digits += c;
    else if (c == '-' && digits.empty()) negative = true;
    else if (c == ',' || c == ' ') continue;
    else if (!digits.empty()) break;
  }
  if (digits.empty()) return std::nullopt;
  // Eighteen digits always fit in a long long, so std::stoll cannot throw for a number out of
  // range.
  const long long value = std::stoll(digits.substr(0, 18));
  return negative ? -value : value;
}

// The new item has no owner until the caller hangs it on the tree or on a run's line. A figure
// column's cell without digits gets no sort value and is compared by its text.
RecordItem* ItemOf(const std::vector<std::string>& cells) {
  auto* item = new RecordItem;
  for (size_t col = 0; col < cells.size(); ++col) {
    const int column = static_cast<int>(col);
    item->setText(column, Q(cells[col]));
    if (column >= kFirstFigureColumn && column <= kLastFigureColumn) {
      if (const std::optional<long long> figure = SortedFigure(cells[col])) {
        item->setData(column, kSortRole, QVariant::fromValue(*figure));
      }
    }
  }
  return item;
}

std::string HtmlText(const std::string& text) { return S(Q(text).toHtmlEscaped()); }

}  // namespace

// The window deletes itself when closed, so it has to be created with new. Every widget is built
// before the first Reload, which reads the filter fields and writes to the tree and the count.
HistoryWindow::HistoryWindow(DataAccess& data, Host& host, QWidget* parent, ReportDialogs dialogs, UndoAsker undo)
    : QWidget(parent, Qt::Window), data_(data), host_(host), dialogs_(std::move(dialogs)), undo_(std::move(undo)) {
  setObjectName(QStringLiteral("frmRunHistory"));
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title = Q("轉檔紀錄 分校 " + data_.Context().Branch);
  setWindowTitle(title);
  setFont(ScreenFont(kNewMingFace, kDefaultPointSize));

  auto* column = new QVBoxLayout(this);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("lblTitle"));
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(ScreenFont(kNewMingFace, 12, true));
  column->addWidget(heading);

  auto* filters = new QGridLayout;
  // Each labelled field takes two layout columns, so the third pair fills 4 and 5, and column 6 is
  // free for the check box and the query button. The buddy lets the label's & shortcut move the
  // focus to its field.
  const auto labelled = [&](int row, int col, const char* label, QWidget* field) {
    auto* shown = new QLabel(Q(label), this);
    shown->setBuddy(field);
    filters->addWidget(shown, row, col * 2);
    filters->addWidget(field, row, col * 2 + 1);
  };
  const auto line = [&](const char* name, const char* hint) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(Q(hint));
    edit->setClearButtonEnabled(true);
    return edit;
  };
  month_ = line("txtMonth", "例 94/05");
  class_ = line("txtClass", "班級編號");
  user_ = line("txtUser", "使用者代號");
  since_ = line("txtSince", "例 94/05/01");
  until_ = line("txtUntil", "例 94/05/31");
  kind_ = new QComboBox(this);
  kind_->setObjectName(QStringLiteral("cboKind"));
  // This choice carries an empty code, which FilterOrSay passes on as the kind; the others carry
  // their RunKindCode.
  kind_->addItem(Q("全部"), QString());
  for (const RunKind kind : {RunKind::Run, RunKind::Undo, RunKind::Preview, RunKind::UndoPreview}) {
    const std::string code(RunKindCode(kind));
    kind_->addItem(Q(RunKindWord(code)), Q(code));
  }
  previews_ = new QCheckBox(Q("顯示試算(&P)"), this);
  previews_->setObjectName(QStringLiteral("chkPreviews"));
  auto* query = new QPushButton(Q("查詢(&Q)"), this);
  query->setObjectName(QStringLiteral("cmdReload"));
  query->setDefault(true);
  labelled(0, 0, "月份(&M)", month_);
  labelled(0, 1, "班級(&C)", class_);
  labelled(0, 2, "類別(&K)", kind_);
  labelled(1, 0, "使用者(&U)", user_);
  labelled(1, 1, "日期 自(&F)", since_);
  labelled(1, 2, "至(&T)", until_);
  filters->addWidget(previews_, 0, 6);
  filters->addWidget(query, 1, 6);
  column->addLayout(filters);

  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("lblCount"));
  count_->setTextFormat(Qt::PlainText);
  column->addWidget(count_);

  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("treHistory"));
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setUniformRowHeights(true);
  tree_->setAlternatingRowColors(true);
  tree_->setSortingEnabled(true);
  tree_->header()->setSortIndicatorShown(true);
  column->addWidget(tree_, 1);

  auto* buttons = new QHBoxLayout;
  undoButton_ = new QPushButton(Q("撤銷轉檔(&D)"), this);
  undoButton_->setObjectName(QStringLiteral("cmdUndo"));
  undoButton_->setEnabled(static_cast<bool>(undo_));
  auto* saveCsv = new QPushButton(Q("另存 CSV(&S)"), this);
  saveCsv->setObjectName(QStringLiteral("cmdSaveCsv"));
  auto* print = new QPushButton(Q("列印(&R)"), this);
  print->setObjectName(QStringLiteral("cmdPrint"));
  auto* close = new QPushButton(Q("關閉"), this);
  close->setObjectName(QStringLiteral("cmdClose"));
  buttons->addWidget(undoButton_);
  buttons->addWidget(saveCsv);
  buttons->addWidget(print);
  buttons->addStretch(1);
  buttons->addWidget(close);
  column->addLayout(buttons);
  connect(query, &QPushButton::clicked, this, &HistoryWindow::Reload);
  for (QLineEdit* edit : {month_, class_, user_, since_, until_}) {
    connect(edit, &QLineEdit::returnPressed, this, &HistoryWindow::Reload);
  }
  connect(kind_, &QComboBox::activated, this, &HistoryWindow::Reload);
  connect(previews_, &QCheckBox::toggled, this, &HistoryWindow::Reload);
  connect(undoButton_, &QPushButton::clicked, this, &HistoryWindow::UndoSelected);
  connect(saveCsv, &QPushButton::clicked, this, &HistoryWindow::SaveCsv);
  connect(print, &QPushButton::clicked, this, &HistoryWindow::Print);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  close->setFocus(Qt::OtherFocusReason);

  // The width below is summed from the columns, which ShowEntries sizes to their contents, so the
  // first load has to come before it.
  Reload();
  int width = 2 * tree_->frameWidth() + 24;
  for (int col = 0; col < tree_->columnCount(); ++col) width += tree_->columnWidth(col);
  const QMargins margins = column->contentsMargins();
  width += margins.left() + margins.right();
  // At most nine tenths of the usable screen width: on 1920 pixels, 1728.
  if (const QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
  tree_->setMinimumHeight(360);
  resize(width, sizeHint().height());
}

// Builds the query's filter from the fields. At the first month or date that cannot be read it
// shows a message, puts the focus on that field and returns nothing; blank fields are no error.
std::optional<RunHistoryFilter> HistoryWindow::FilterOrSay() {
  RunHistoryFilter filter{.branch = data_.Context().Branch};
  const std::string month = S(month_->text());
  if (!TrimText(month).empty()) {
    const TypedMonthCheck check = CheckTypedMonth(month);
    if (check.verdict != TypedMonthVerdict::Accepted) {
      host_.ShowMessage(kMonthFormatError, kCaption, MessageIcon::Warning);
      month_->setFocus(Qt::OtherFocusReason);
      return std::nullopt;
    }
    filter.feeYm = ToStoredFeeYm(check.shown);
  }
  filter.classNo = TrimText(S(class_->text()));
  filter.userId = TrimText(S(user_->text()));
  filter.kind = S(kind_->currentData().toString());
  filter.previews = previews_->isChecked();
  for (QLineEdit* edit : {since_, until_}) {
    const std::string typed = TrimText(S(edit->text()));
    if (typed.empty()) continue;
    // The end date is moved on by a day's seconds, so 94/05/31 is passed as the moment 94/06/01
    // begins; the start date is used as it is.
    const std::optional<long long> day = RecordDateStart(typed);
    if (!day) {
      host_.ShowMessage("日期「" + typed + "」無法辨識：請輸入民國年月日，例如 94/05/01，或西元 2005-05-01", kCaption,
                        MessageIcon::Warning);
      edit->setFocus(Qt::OtherFocusReason);
      return std::nullopt;
    }
    // Through the whole of the day that ends the range.
    (edit == since_ ? filter.since : filter.until) = edit == since_ ? *day : *day + kSecondsInADay;
  }
  return filter;
}

// A refused filter or a failed query returns before entries_ changes, so the old list stays on the
// screen and its indexes still fit.
void HistoryWindow::Reload() {
  const std::optional<RunHistoryFilter> filter = FilterOrSay();
  if (!filter) return;
  try {
    entries_ = ReadRunHistory(data_, *filter);
  } catch (const DbError& error) {
    ShowSqlErrorBox(host_, error);
    return;
  }
  ShowEntries();
}

void HistoryWindow::ShowEntries() {
  const std::vector<std::string> heads = RunHistoryHeads();
  // With sorting on, the tree would place each line as it is added; it stays off until all lines
  // are in.
  tree_->setSortingEnabled(false);
  tree_->clear();
  tree_->setColumnCount(static_cast<int>(heads.size()));
  QStringList headLabels;
  for (const std::string& head : heads) headLabels << Q(head);
  tree_->setHeaderLabels(headLabels);
  // index runs through entries_ in step with the grouped classes, so GroupRuns has to keep their
  // order and leave none out. Runs of 2 and 3 classes get the lists 0, 1 and 2, 3, 4.
  int index = 0;
  const std::vector<RecordedRun> runs = GroupRuns(entries_);
  for (const RecordedRun& run : runs) {
    RecordItem* item = ItemOf(RecordedRunCells(run));
    QVariantList shown;
    for (const RunHistoryEntry& e : run.classes) {
      shown << index;
      // A run still in progress gets no class lines; its own line carries the indexes, and
      // ShownEntries reads them there.
      if (run.outcome != kOutcomeInProgress) {
        RecordItem* child = ItemOf(RecordedClassCells(e));
        child->setData(0, kEntriesRole, QVariantList{index});
        item->addChild(child);
      }
      ++index;
    }
    item->setData(0, kEntriesRole, shown);
    if (run.outcome != kOutcomeDone && run.outcome != kOutcomeInProgress) item->setForeground(8, QBrush(Qt::red));
    tree_->addTopLevelItem(item);
  }
  tree_->expandAll();
  tree_->setSortingEnabled(true);
  tree_->sortByColumn(0, Qt::DescendingOrder);
  for (int col = 0; col < tree_->columnCount(); ++col) tree_->resizeColumnToContents(col);
  count_->setText(runs.empty() ? Q("沒有符合的轉檔紀錄")
                               : Q("共 " + std::to_string(runs.size()) + " 次、" + std::to_string(entries_.size()) +
                                   " 個班級，新的在上" + (previews_->isChecked() ? "" : "（試算未列出）")));
}

// Follows the tree, not entries_, so the saved file has the order on the screen. A run with class
// lines is represented by those alone: its own list names the same entries, and adding both would
// double them.
std::vector<RunHistoryEntry> HistoryWindow::ShownEntries() const {
  std::vector<RunHistoryEntry> shown;
  const auto add = [&](const QTreeWidgetItem& item) {
    for (const QVariant& index : item.data(0, kEntriesRole).toList()) {
      const int at = index.toInt();
      if (at >= 0 && static_cast<size_t>(at) < entries_.size()) shown.push_back(entries_[static_cast<size_t>(at)]);
    }
  };
  for (int top = 0; top < tree_->topLevelItemCount(); ++top) {
    const QTreeWidgetItem& run = *tree_->topLevelItem(top);
    if (run.childCount() == 0) {
      add(run);
      continue;
    }
    for (int child = 0; child < run.childCount(); ++child) add(*run.child(child));
  }
  return shown;
}

void HistoryWindow::SaveCsv() {
  if (!dialogs_.chooseCsvFile) return;
  const QString path = dialogs_.chooseCsvFile(this, Q("轉檔紀錄_" + data_.Context().Branch + ".csv"));
  if (path.isEmpty()) return;
  const std::string csv = RunHistoryCsv(ShownEntries());
  // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed write
  // leaves an earlier file as it was. The chain stops at the first step that fails.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(csv.data(), static_cast<qint64>(csv.size())) < 0 ||
      !file.commit()) {
    host_.ShowMessage("轉檔紀錄無法寫入 " + S(path) + "：" + S(file.errorString()) + "；請選擇可寫入的資料夾後再存一次",
                      kCaption, MessageIcon::Warning);
  }
}

void HistoryWindow::Print() {
  if (!dialogs_.choosePrinter) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setDocName(windowTitle());
  if (!dialogs_.choosePrinter(printer, this)) return;
  // What the tree shows, its runs and their classes in the order shown.
  std::string html = "<h3>" + HtmlText(S(windowTitle())) + "</h3><p>" + HtmlText(S(count_->text())) + "</p>";
  html += "<table border='1' cellspacing='0' cellpadding='3'><tr>";
  for (const std::string& head : RunHistoryHeads()) html += "<th>" + HtmlText(head) + "</th>";
  html += "</tr>";
  // Run lines are bold and class lines plain, since the printed table has no indent to tell them
  // apart.
  const auto row = [&](const QTreeWidgetItem& item, bool beneath) {
    html += "<tr>";
    for (int col = 0; col < tree_->columnCount(); ++col) {
      const std::string cell = S(item.text(col));
      html += std::string(beneath ? "<td>" : "<td><b>") + HtmlText(cell) + (beneath ? "</td>" : "</b></td>");
    }
    html += "</tr>";
  };
  for (int top = 0; top < tree_->topLevelItemCount(); ++top) {
    const QTreeWidgetItem& run = *tree_->topLevelItem(top);
    row(run, false);
    for (int child = 0; child < run.childCount(); ++child) row(*run.child(child), true);
  }
  html += "</table>";
  QTextDocument document;
  document.setDefaultFont(ScreenFont(kNewMingFace, 8));
  document.setHtml(Q(html));
  document.print(&printer);
  if (printer.printerState() == QPrinter::Error) {
    host_.ShowMessage("轉檔紀錄無法列印：印表機或檔案無法開啟；請確認印表機後再印一次", kCaption,
                      MessageIcon::Warning);
  }
}

// Works on the one selected line: a run line stands for all its classes, a class line for itself,
// both through the indexes on column 0. Only entries of the kind Run go further.
void HistoryWindow::UndoSelected() {
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  if (selected.isEmpty() || !undo_) {
    host_.ShowMessage("請先在轉檔紀錄中選取一次轉檔或其中一個班級，再按撤銷轉檔", kCaption, MessageIcon::None);
    return;
  }
  std::vector<RunHistoryEntry> chosen;
  for (const QVariant& index : selected.front()->data(0, kEntriesRole).toList()) {
    const int at = index.toInt();
    if (at >= 0 && static_cast<size_t>(at) < entries_.size()) chosen.push_back(entries_[static_cast<size_t>(at)]);
  }
  if (chosen.empty()) return;
  if (chosen.front().kind != RunKindCode(RunKind::Run)) {
    host_.ShowMessage("只有轉檔可以撤銷；所選的是「" +
                          (chosen.front().kind.empty() ? std::string("處理中") : RunKindWord(chosen.front().kind)) +
                          "」",
                      kCaption, MessageIcon::None);
    return;
  }
  UndoAsked asked{.feeYmText = chosen.front().feeYmText, .classNos = {}};
  // Of a run of three classes with one not done, two are handed on; with none done, undo_ is not
  // called.
  for (const RunHistoryEntry& e : chosen) {
    if (e.outcome == kOutcomeDone) asked.classNos.push_back(e.classNo);
  }
  if (asked.classNos.empty()) {
    host_.ShowMessage("所選的轉檔沒有完成的班級，沒有可撤銷的轉檔", kCaption, MessageIcon::None);
    return;
  }
  undo_(asked);
  // The window may have been closed or hidden while undo_ ran; only a visible one is read again,
  // to show what the undo changed.
  if (!isVisible()) return;
  Reload();
}

}  // namespace tq
