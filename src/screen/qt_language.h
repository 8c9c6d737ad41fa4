#pragma once
// Qt's own texts in Traditional Chinese: the OK of a box, the print dialog
// and the dialog for saving a file, which the clerk sees as much as the
// screen's own texts.
class QCoreApplication;

namespace tq {

// Loads Qt's Traditional Chinese translations where they are installed;
// without them Qt's own texts stay as they are.
void UseTraditionalChineseForQt(QCoreApplication& app);

}  // namespace tq
