#pragma once
// The fee-kind picker picBrn: a panel over the screen listing the branch's
// fee kinds (grdBrn), where the clerk ticks the kinds to add to every
// student's month, or the kinds to leave out, and confirms. The chosen codes
// go into a hidden box joined by ",", their descriptions into the shown box
// joined by " , ", always in code order.
#include <QString>
#include <string>
#include <vector>

namespace tq {

class DataAccess;
class GridControl;

inline const QString kFeeKindListFormat = QStringLiteral("^  選擇  |<代碼　　　　|<說明　　　　　　");

inline constexpr int kFeeKindMarkColumn = 0;
inline constexpr int kFeeKindCodeColumn = 1;
inline constexpr int kFeeKindDescColumn = 2;

inline const QString kCodeSeparator = QStringLiteral(",");
inline const QString kDescSeparator = QStringLiteral(" , ");

struct FeeKindEntry {
  std::string code;
  std::string desc;
};

struct PickedFeeKinds {
  QString codes;
  QString descs;
};

// The branch's fee kinds of fee ways 1, 2 and 3, distinct, in code order.
std::string FeeKindListQuery(const std::string& branch);
// Raises DbError when the query fails.
std::vector<FeeKindEntry> LoadFeeKindList(DataAccess& data, const std::string& branch);

// The list afresh: header row, then one unticked row per kind.
void FillFeeKindList(GridControl& list, const std::vector<FeeKindEntry>& kinds);
// Ticks the first row of each code held in the codes text; codes that no
// row holds are passed over.
void RestorePickedKinds(GridControl& list, const QString& codes);
// The ticked rows, from the top.
PickedFeeKinds CollectPickedKinds(const GridControl& list);

}  // namespace tq
