#pragma once
// Undoing what an earlier run wrote for the class and fee month, before
// anything is written again: prepayments applied through its automatic
// offset lines are freed, then its fee lines and summary rows are deleted.
//
// A prepayment is offset once: a student who has an automatic offset line
// of this class in another month keeps the fee month's offset lines and all
// of his applied prepayments, so that a rerun cannot offset a prepayment in
// a second month.
#include <string>

namespace tq {

class DataAccess;
struct ClassRun;

std::string PrepaymentResetStatement(const ClassRun& run);
std::string PrepaymentResetCount(const ClassRun& run);

std::string AutoFeeLineDeletion(const ClassRun& run);
std::string AutoFeeLineCount(const ClassRun& run);

std::string AutoSummaryRowDeletion(const ClassRun& run);
std::string AutoSummaryRowCount(const ClassRun& run);

// Each repeats its statement until its count is 0 (pacing: 500 ms after the
// reset and after the summary-row deletion, none after the fee-line
// deletion; 100 ms on every repeat).
void ResetAppliedPrepayments(DataAccess& data, const ClassRun& run);
void RemoveAutoFeeLines(DataAccess& data, const ClassRun& run);
void RemoveAutoSummaryRows(DataAccess& data, const ClassRun& run);

}  // namespace tq
