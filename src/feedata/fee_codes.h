#pragma once
// The code values the run's rows carry, for the code that writes or reads
// such rows apart from the run's own statements: the demo data, the run
// report, the tests. The run's statements write the same codes inside their
// fixed fragments (" AND TQT08.FEE_KIND='Z1') "), so that each statement
// reads as the one text it is; the recorded statement texts of the tests
// keep the two alike.
#include <string_view>

namespace tq::fee {

// Entry id of every row the run writes; a rerun deletes and rewrites them.
inline constexpr std::string_view kAutoEntryId = "ZZZZZZ";

// System fee kinds of TQT08 (codes beginning with "Z" are never copied).
inline constexpr std::string_view kPrepaymentOffsetKind = "Z1";
inline constexpr std::string_view kBroughtForwardKind = "Z2";
inline constexpr std::string_view kCarriedForwardKind = "Z3";
// MODIFY_ID of the closing rows the carry-forward writes into the previous month.
inline constexpr std::string_view kClosingRowModifyId = "Z3";

// DATA_SEQ of carried balances and offsets.
inline constexpr std::string_view kBalanceDataSeq = "1000";

// Fee ways: from the template only, monthly (copied).
inline constexpr std::string_view kFeeWayTemplateOnly = "1";
inline constexpr std::string_view kFeeWayMonthly = "2";

// TQT02.STATUS_CODE of a student in the class; TQM02.STATUS_CODE of an open class.
inline constexpr std::string_view kStudentInClass = "0";
inline constexpr std::string_view kClassOpen = "1";

// TQM06.PROC_YN: not yet offset / offset by a run.
inline constexpr std::string_view kPrepaymentOpen = "N";
inline constexpr std::string_view kPrepaymentApplied = "Y";

// The program id whose right start-up checks.
inline constexpr std::string_view kProgramId = "TQ47150";

}  // namespace tq::fee
