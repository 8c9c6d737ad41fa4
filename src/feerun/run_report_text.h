#pragma once
// The run report as people read it: a table for the batch's output and the
// report window, and the same figures as CSV (UTF-8 with a byte-order mark,
// so that a spreadsheet opens the Chinese texts) or JSON for a file.
#include <string>
#include <string_view>
#include <vector>

#include "feerun/run_report.h"

namespace tq {

// A figure the class did not measure (it failed or was refused before it
// counted its month, or before it counted it again): the table, the window
// and a CSV file show this, a JSON file null, never a 0 that reads like an
// empty class.
inline constexpr std::string_view kNotMeasured = "—";

// One figure as the table shows it: "145,050", or "145,050 → 146,200" when
// the class changed it.
std::string BeforeAfterText(const std::string& before, const std::string& after);

// How a class ended, in a word or two: "完成", "試算完成", "失敗".
std::string OutcomeWord(const RunReport& report, const ClassReport& classReport);

// The figures of the table, one row per class and a closing row of totals.
struct ReportTableRow {
  std::string classNo;
  std::string outcome;
  std::string students;
  std::string lines;
  std::string receivable;
  std::string carried;
  std::string offset;
};
std::vector<std::string> ReportTableHeads();
std::vector<ReportTableRow> ReportTableRows(const RunReport& report);

// The table as text, columns lined up for a fixed-width font (a Chinese
// character takes two columns), one line each, ending in a newline.
std::string ReportTableText(const RunReport& report);

// A file of the report begins with its heading: the branch, the month as
// typed and as stored, the user, the start time, the program's version, the
// database (its password masked), whether it was a dry run, the options.
// CSV: a line "label,value" each and an empty line before the table.
std::string ReportCsv(const RunReport& report);
std::string ReportJson(const RunReport& report);

}  // namespace tq
