/*
 * Turns the choices of a run into plain values: the one-character price mark and the request of a
 * single class, whose texts are taken over as passed.
 */
#include "feerun/run_driver.h"

#include "common/text_helpers.h"
#include "common/utf8_text.h"

namespace tq {

std::string NewPriceMark(bool markTicked, const std::string& markText) {
  if (!markTicked) return std::string();
  // Trimmed before cutting, so leading blanks cannot become the mark.
  return LeftChars(TrimText(markText), 1);
}

FeeRunRequest BuildClassRequest(const std::string& branch, const std::string& classNo,
                                const std::string& feeYmText, const std::string& addFeeKind,
                                const std::string& delFeeKind, const std::string& sFeeMark) {
  FeeRunRequest request;
  request.Branch = branch;
  request.ClassNo = classNo;
  request.FeeYmText = feeYmText;
  request.AddFeeKind = addFeeKind;
  request.DelFeeKind = delFeeKind;
  request.SFeeMark = sFeeMark;
  return request;
}

}  // namespace tq
