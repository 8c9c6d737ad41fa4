#include "screen/screen_fonts.h"

#include <QStringList>

namespace tq {

QFont ScreenFont(const char* face, double pointSize, bool bold) {
  QFont font;
  // Tried in order for every character: the named face where it exists,
  // then the Ming faces of the Debian font packages.
  font.setFamilies(QStringList{QString::fromUtf8(face), QStringLiteral("PMingLiU"), QStringLiteral("AR PL UMing TW"),
                               QStringLiteral("AR PL UMing TW MBE"), QStringLiteral("AR PL UKai TW")});
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

}  // namespace tq
