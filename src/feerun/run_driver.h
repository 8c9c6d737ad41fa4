#pragma once
// How the run driver builds each ticked class's request, shared by the
// screen and the batch.
#include <string>

#include "feerun/fee_run_request.h"

namespace tq {

// The new-price mark: the first character of the trimmed mark text when the
// mark box is ticked and that text is not empty; otherwise empty.
std::string NewPriceMark(bool markTicked, const std::string& markText);

// One class's request; the student is always empty (whole classes).
FeeRunRequest BuildClassRequest(const std::string& branch, const std::string& classNo,
                                const std::string& feeYmText, const std::string& addFeeKind,
                                const std::string& delFeeKind, const std::string& sFeeMark);

}  // namespace tq
