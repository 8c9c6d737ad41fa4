#pragma once
// Every row a run writes (TQT08, TQM05, TQM06), without the dates and times
// it stamps, as sorted texts: two databases, or one before and after, hold
// the same fee data exactly when these are equal.
#include <string>
#include <vector>

#include "data/connection.h"

namespace tq::test {

std::vector<std::string> FeeRows(Connection& db);

// The rows of one class (any month), from FeeRows.
std::vector<std::string> FeeRowsOfClass(Connection& db, const std::string& classNo);

}  // namespace tq::test
