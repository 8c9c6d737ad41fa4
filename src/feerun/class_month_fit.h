#pragma once
// Whether a fee month fits a class: from the month the class opened up to
// one month after the latest month it has automatic fee lines in (after its
// start month when it has none). A month outside is most often a slip of
// the keyboard (0101 typed for 9405, billed as January 1912), which writes
// a whole class's fee lines into a month nobody looks at and offsets its
// prepayments there. The screen asks before such a run, the batch refuses
// it; months inside run as they always have, reruns of older months too.
#include <string>
#include <string_view>
#include <vector>

namespace tq {

class DataAccess;

// The months that bound a class's fee months, as stored (200503).
struct ClassMonths {
  std::string startYm;       // the month the class opened (TQM02.ST_DATE); empty when unknown
  std::string lastBilledYm;  // the latest month with automatic fee lines; empty when none
};

// The queries, each built in one place.
std::string ClassStartDateQuery(const std::string& branch, const std::string& classNo);
std::string LastBilledMonthQuery(const std::string& branch, const std::string& classNo);

// Raises DbError when a query fails.
ClassMonths LoadClassMonths(DataAccess& data, const std::string& branch, const std::string& classNo);

// The month in words: 01/01 gives "01/01（民國 1 年 1 月）".
std::string FeeMonthInWords(std::string_view feeYmText);

// Empty when the month (as typed: 9405 or 94/05) fits the class; otherwise
// why not, naming the month in words:
// "01/01（民國 1 年 1 月）早於本班級開班月份 94/03".
std::string MonthMisfitReason(std::string_view feeYmText, const ClassMonths& months);

struct MonthMisfit {
  std::string classNo;
  std::string reason;
};

// The classes the month does not fit, in the order given. Raises DbError
// when a query fails.
std::vector<MonthMisfit> MonthMisfits(DataAccess& data, const std::string& branch, std::string_view feeYmText,
                                      const std::vector<std::string>& classNos);

// One line a class: "班級 E9401：01/01（民國 1 年 1 月）早於本班級開班月份 94/03".
std::string MisfitLines(const std::vector<MonthMisfit>& misfits);

// The screen's question before it runs such a month; 是 runs every ticked
// class, 否 none.
std::string MonthMisfitQuestion(std::string_view feeYmText, const std::vector<MonthMisfit>& misfits);

}  // namespace tq
