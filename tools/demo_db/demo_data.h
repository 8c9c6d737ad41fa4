#pragma once
// The rows of the demo database: branches with open and closed classes,
// enrolments of every kind the billing tells apart, class templates, fee
// kinds, last month's (200504) fee lines and summary rows with payments,
// prepayments, users and program rights. The fee month 9405 (200505) is the
// natural first run. The same size and seed always give the same rows.
#include <cstdint>
#include <optional>

#include "data/connection.h"

namespace tq::demo {

struct DemoSize {
  int branches = 2;
  // Open classes per branch; unset: 16 in branch 01 and 2 in the others.
  std::optional<int> classes;
  int studentsPerClass = 20;
  uint64_t seed = 9405;
};

struct DemoCounts {
  long openClasses = 0;
  long closedClasses = 0;
  long students = 0;  // enrolment rows
  long feeKinds = 0;
  long feeLines = 0;
  long summaryRows = 0;
  long prepayments = 0;
};

// Writes every row into the (empty) tables; the caller holds the transaction.
DemoCounts WriteDemoData(Connection& connection, const DemoSize& size);

}  // namespace tq::demo
