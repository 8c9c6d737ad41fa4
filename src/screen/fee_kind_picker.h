#pragma once
// The fee-kind picker picBrn: a panel over the screen listing the branch's
// fee kinds (grdBrn), where the clerk ticks the kinds to add to every
// student's month, or the kinds to leave out, and confirms. The chosen codes
// go into a hidden box joined by ",", their descriptions into the shown box
// joined by " , ", always in code order.
#include <QString>
#include <string>
#include <vector>

#include "feerun/branch_lists.h"

namespace tq {

class DataAccess;
class GridControl;

inline const QString kFeeKindListFormat = QStringLiteral("^  選擇  |<代碼　　　　|<說明　　　　　　");

inline constexpr int kFeeKindMarkColumn = 0;
inline constexpr int kFeeKindCodeColumn = 1;
inline constexpr int kFeeKindDescColumn = 2;

inline const QString kCodeSeparator = QStringLiteral(",");
inline const QString kDescSeparator = QStringLiteral(" , ");

struct PickedFeeKinds {
  QString codes;
  QString descs;
};

// The list afresh: header row, then one unticked row per kind.
void FillFeeKindList(GridControl& list, const std::vector<FeeKindEntry>& kinds);
// Ticks the first row of each code held in the codes text; codes that no
// row holds are passed over.
void RestorePickedKinds(GridControl& list, const QString& codes);
// The ticked rows, from the top.
PickedFeeKinds CollectPickedKinds(const GridControl& list);

}  // namespace tq
