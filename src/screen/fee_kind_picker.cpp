/*
 * Runs the fee-kind picker from opening to closing. Opening notes in pickerTarget_ which pair of
 * text boxes is being edited, loads the kinds, ticks those already in the codes text, and disables
 * the frames behind the panel. Confirming uses pickerTarget_ again to write codes and descriptions
 * to the same pair, then closes. The list is rebuilt at each opening, so ticks that were not
 * confirmed are lost.
 */
#include "screen/fee_kind_picker.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QStringList>

#include "common/text_helpers.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/sql_error_box.h"
#include "screen/busy_pointer.h"
#include "screen/class_selection.h"
#include "screen/grid_control.h"
#include "screen/main_window.h"
#include "screen/qt_text.h"

namespace tq {
namespace {

std::string Trimmed(const QString& text) { return TrimText(S(text)); }

}  // namespace

void FillFeeKindList(GridControl& list, const std::vector<FeeKindEntry>& kinds) {
  // The old rows must go first: the loop below never writes the mark column, so a row that was
  // kept would carry its old tick into the new list.
  list.SetRows(1);
  list.SetRows(1 + static_cast<int>(kinds.size()));
  for (size_t i = 0; i < kinds.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    list.SetTextMatrix(row, kFeeKindCodeColumn, Q(kinds[i].code));
    list.SetTextMatrix(row, kFeeKindDescColumn, Q(kinds[i].desc));
  }
  if (list.Rows() > 1) list.SelectRow(1);
}

void RestorePickedKinds(GridControl& list, const QString& codes) {
  // Splitting an empty text still gives one empty entry, which would tick a row whose code is
  // empty.
  if (codes.isEmpty()) return;
  for (const QString& code : codes.split(kCodeSeparator)) {
    // The code from the text and the code from the row go through the same trimming, so they are
    // compared in one form.
    const std::string wanted = Trimmed(code);
    for (int row = 1; row < list.Rows(); ++row) {
      if (Trimmed(list.TextMatrix(row, kFeeKindCodeColumn)) == wanted) {
        list.SetTextMatrix(row, kFeeKindMarkColumn, kTick);
        break;
      }
    }
  }
}

// Codes and descriptions are added in pairs, so the nth code belongs to the nth description. Ticks
// on A1 and C3 give the codes "A1,C3"; no tick gives two empty texts, and confirming then clears
// both boxes.
PickedFeeKinds CollectPickedKinds(const GridControl& list) {
  QStringList codes;
  QStringList descs;
  for (int row = 1; row < list.Rows(); ++row) {
    if (Trimmed(list.TextMatrix(row, kFeeKindMarkColumn)).empty()) continue;
    codes << list.TextMatrix(row, kFeeKindCodeColumn);
    descs << list.TextMatrix(row, kFeeKindDescColumn);
  }
  return {codes.join(kCodeSeparator), descs.join(kDescSeparator)};
}

void frmTQ47150::OpenFeeKindPicker(int index) {
  // Index 0 edits the kinds to add, any other index the kinds to drop.
  pickerTarget_ = index == 0 ? PickerTarget::Add : PickerTarget::Drop;
  const QString codes = (pickerTarget_ == PickerTarget::Add ? c_.txtADD_FEE_KIND : c_.txtDEL_FEE_KIND)->text();
  std::vector<FeeKindEntry> kinds;
  try {
    kinds = LoadFeeKindList(data_, data_.Context().Branch);
  } catch (const DbError& error) {
    // Nothing is disabled yet: the screen stays in its editing state.
    ShowSqlErrorBox(host_, error);
    return;
  }
  FillFeeKindList(*c_.grdBrn, kinds);
  {
    // The inner block ends the busy pointer before the panel is shown.
    BusyPointer busy;
    RestorePickedKinds(*c_.grdBrn, codes);
  }
  // The frames stay disabled until CloseFeeKindPicker, so every way out of the panel has to go
  // through it.
  c_.Frame1->setEnabled(false);
  c_.Frame2->setEnabled(false);
  c_.Frame3->setEnabled(false);
  c_.picBrn->raise();
  c_.picBrn->show();
  c_.grdBrn->viewport()->update();
  c_.grdBrn->setFocus(Qt::OtherFocusReason);
}

void frmTQ47150::OnPickerMouseReleased() { ToggleGridMarks(*c_.grdBrn, kFeeKindMarkColumn, kFeeKindCodeColumn); }

void frmTQ47150::OnPickerSelectAll() { SetAllMarks(*c_.grdBrn, kFeeKindMarkColumn, kFeeKindCodeColumn, true); }

void frmTQ47150::OnPickerSelectNone() { SetAllMarks(*c_.grdBrn, kFeeKindMarkColumn, kFeeKindCodeColumn, false); }

void frmTQ47150::ConfirmFeeKindPicker() {
  const PickedFeeKinds picked = CollectPickedKinds(*c_.grdBrn);
  if (pickerTarget_ == PickerTarget::Drop) {
    c_.txtDEL_FEE_KIND->setText(picked.codes);
    c_.txtDEL_FEE_KIND_DESC->setText(picked.descs);
  } else {
    c_.txtADD_FEE_KIND->setText(picked.codes);
    c_.txtADD_FEE_KIND_DESC->setText(picked.descs);
  }
  CloseFeeKindPicker();
}

// Closing writes no text box; without a confirmation the earlier choice stands.
void frmTQ47150::CloseFeeKindPicker() {
  c_.picBrn->hide();
  c_.Frame1->setEnabled(true);
  c_.Frame2->setEnabled(true);
  c_.Frame3->setEnabled(true);
}

}  // namespace tq
