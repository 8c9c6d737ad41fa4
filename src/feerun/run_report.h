#pragma once
// What a class's run wrote, counted from the rows themselves: the loop
// gathers these figures of the class and fee month before the class runs
// and again when it is done, so that a clerk sees each figure before and
// after ("應收 1,234,500 → 1,240,000"), also for a dry run that is undone.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/money.h"
#include "data/class_month_key.h"
#include "feerun/fee_run_request.h"
#include "feerun/run_class_fee_transfer.h"

namespace tq {

class DataAccess;

// A number of rows and the sum of their amounts.
struct RowTally {
  long long count = 0;
  Money sum;
};

// The class's automatic rows (ENTRY_ID 'ZZZZZZ') of the fee month and of
// the month before it, and its receivable summary of the fee month.
struct MonthFigures {
  long long studentsBilled = 0;      // distinct students with automatic fee lines in the month
  RowTally regularLines;             // automatic lines of the month but Z1, Z2 and Z3
  RowTally broughtForwardLines;      // 'Z2' lines of the month
  RowTally prepaymentOffsetLines;    // 'Z1' lines of the month (their sum is negative)
  RowTally carriedForwardLines;      // 'Z3' lines of the month before
  RowTally closingRows;              // summary rows of the month before that close a balance (MODIFY_ID 'Z3')
  RowTally receivable;               // every summary row of the class's month: count and SUM(COLL_AMT)
  long long balancesCarried = 0;     // the balances the 'Z3' lines carry out of the month before
  Money owedCarried;                 // of those, what students owed
  Money creditsCarried;              // and what they had paid ahead (a positive amount)
  long long handSavedStudents = 0;   // students with summary rows of the month saved by hand
};

// The one query of the figures, for the class's fee month and the month
// before it: four parts joined by UNION ALL, each one row of aggregates
// under its tag (its first column) and padded with 0 to eight columns:
// 'L' the fee month's lines, 'Z' the month before's carried-forward lines,
// 'R' the fee month's summary rows, 'C' the month before's closing rows.
std::string MonthFiguresQuery(const ClassMonthKey& month);

// Runs the query. Throws DbError.
MonthFigures GatherMonthFigures(DataAccess& data, const ClassMonthKey& month);

// One class of a run: how it ended, what its month held before it ran and
// after (the latter only when it was done), and how long it took. A class
// the run was stopped before is not run: nothing was tried for it.
struct ClassReport {
  ClassRunOutcome outcome;
  std::optional<MonthFigures> before{};
  std::optional<MonthFigures> after{};
  std::chrono::milliseconds duration{0};
  bool notRun = false;
};

// Who ran which month where, when and how: what a report file carries
// besides its figures, so that it stands on its own.
struct RunHeading {
  std::string branch;
  std::string feeYm;           // as stored: 200505
  std::string userId;
  std::string startedAt;       // local time with its zone: 2005-05-03T10:15:00+08:00
  std::string programVersion;  // the program that ran it fills it in
  std::string database;        // named as NamedDatabase names it, the password masked
  std::string addFeeKind;      // the run's options, as FeeRunRequest holds them
  std::string delFeeKind;
  std::string priceMark;
  std::string studNo;
};

// The whole run, in the order the classes ran.
struct RunReport {
  std::string runId;      // as the run record keeps it: 32 hexadecimal digits
  std::string feeYmText;  // as typed
  bool dryRun = false;    // every class was undone after it was counted
  bool undo = false;      // each class's month was taken back (撤銷轉檔)
  bool stopped = false;   // the clerk stopped it: the classes after the one at work were not run
  RunHeading heading;
  std::vector<ClassReport> classes;
};

// A time of the record and of every report, in ISO 8601 with the zone of
// the computer: 2025-03-01T10:15:07+08:00; empty for none (0).
std::string RecordTimeStamp(long long secondsSince1970);

// The heading of a run of `shared` (its options) started now.
RunHeading HeadingOfRun(const DataAccess& data, const FeeRunRequest& shared);

// The classes that ran and were not done; those not run and those whose
// outcome is not known are not counted.
int FailedClassCount(const RunReport& report);
int NotRunClassCount(const RunReport& report);
// The remote mode's classes the tier may or may not have run.
int UnconfirmedClassCount(const RunReport& report);

// Each figure added up over the classes, before and after; a class that
// was not done holds after what it held before.
MonthFigures TotalBefore(const RunReport& report);
MonthFigures TotalAfter(const RunReport& report);

}  // namespace tq
