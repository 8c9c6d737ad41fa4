/*
 * Cuts the mark text to one character; an unticked box overrides whatever text remains.
 */
#include "feerun/fee_run_request.h"

#include "common/text_helpers.h"
#include "common/utf8_text.h"

namespace tq {

std::string NewPriceMark(bool markTicked, const std::string& markText) {
  if (!markTicked) return std::string();
  return LeftChars(TrimText(markText), 1);
}

}  // namespace tq
