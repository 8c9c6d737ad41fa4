#pragma once
// The pieces that many of the run's statements share. Every value reaches a
// statement through PasteText (quotes doubled, nothing trimmed), so that no
// code, number or id can end its literal early.
#include <string>
#include <string_view>

namespace tq {

struct ClassRun;

// The one-student filter: `fragment` (such as " AND STUD_NO = '"), the
// student number and "' " when a student is given; nothing otherwise.
std::string StudentPart(const ClassRun& run, std::string_view fragment = " AND STUD_NO = '");

// The dropped fee kinds: "  and A.FEE_KIND NOT IN  ('A1','B2')" for A1,B2;
// nothing when no kind is dropped.
std::string DropFilter(const ClassRun& run);

// The stamps of an inserted select: 'ZZZZZZ' , today , now , the user id ,
// today , now, each in quotes and followed by " , " but the last, which
// ends in "' ". Each date and time is read from the clock as its piece is
// appended.
std::string StampValues(const ClassRun& run);

// The same list without its closing quote, for the inserts that close it
// themselves ("') ").
std::string StampValuesOpen(const ClassRun& run);

// The column lists of the run's inserts, each written here alone: a fee
// line (TQT08) with or without the second remark, and a summary row (TQM05)
// up to its closing parenthesis, which each insert writes itself.
std::string FeeLineInsertColumns();
std::string FeeLineInsertColumnsWithRemark2();
std::string SummaryRowInsertColumns();

// The class fee template's lines (TQT01) for the class's enrolled students
// (TQT02), one student when one is given, as inserted fee lines of the fee
// month: what template and periodic lines start from before each adds its
// own filters.
std::string TemplateLinesOfEnrolledStudents(const ClassRun& run);

// The first three characters of the class number, which prepayments name
// in ACTIVE_YM.
std::string ClassPrefix(const ClassRun& run);

// The students with a summary row of the fee month, that is saved by hand,
// as the sub-select that the copied and the periodic lines leave out:
// "(SELECT STUD_NO ... GROUP BY FEE_YM,STUD_NO) ".
std::string HandSavedInFeeMonth(const ClassRun& run);

}  // namespace tq
