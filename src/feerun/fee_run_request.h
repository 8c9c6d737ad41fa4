#pragma once
// The inputs of one class's run, as the screen or the batch hands them over.
#include <string>

namespace tq {

struct FeeRunRequest {
  std::string Branch;
  std::string ClassNo;
  std::string FeeYmText;   // as the month box shows it: 9405 or 94/05
  std::string AddFeeKind;  // codes joined by ",", may be empty
  std::string DelFeeKind;  // codes joined by ",", may be empty
  std::string StudNo;      // one student, or empty for the whole class
  std::string SFeeMark;    // new-price mark: one character or empty
};

// The new-price mark: the first character of the trimmed mark text when the
// mark box is ticked and that text is not empty; otherwise empty.
std::string NewPriceMark(bool markTicked, const std::string& markText);

}  // namespace tq
