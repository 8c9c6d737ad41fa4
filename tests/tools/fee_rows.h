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

namespace tq::test {

// The books of each student as the run leaves them, whichever class of two
// that share a prepayment offset it: the lines and summary rows of every
// kind but the offset, each student's offset lines and prepayments summed
// by month, and the prepayments without the class that took them. Runs of
// the same classes in any order leave the same books.
std::vector<std::string> BooksByStudent(Connection& db);

}  // namespace tq::test
