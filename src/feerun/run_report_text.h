#pragma once
// The run report as people read it: a table for the batch's output and the
// report window, and the same figures as CSV (UTF-8 with a byte-order mark,
// so that a spreadsheet opens the Chinese texts) or JSON for a file.
#include <string>
#include <vector>

#include "feerun/run_report.h"

namespace tq {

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

std::string ReportCsv(const RunReport& report);
std::string ReportJson(const RunReport& report);

}  // namespace tq
