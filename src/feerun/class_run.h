#pragma once
// What one class's run works with once its months are known: the request,
// the user who stamps the rows, the fee month and the month before it, and,
// after the earlier automatic rows are gone, the students saved by hand.
#include <string>

#include "feerun/fee_run_request.h"

namespace tq {

class StampClock;

struct ClassRun {
  const FeeRunRequest& request;
  std::string userId;
  std::string feeYm;      // stored month, 200505
  std::string prevFeeYm;  // the month before, 200504
  // A parenthesised list of quoted student numbers, ('') for none; set
  // after the removal of the earlier automatic rows.
  std::string excludedStudentList = "('')";
  const StampClock& clock;
};

}  // namespace tq
