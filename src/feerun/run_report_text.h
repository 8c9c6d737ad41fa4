#pragma once
// The run report as people read it: a table for the batch's output and the
// report window, and the same figures as CSV (UTF-8 with a byte-order mark,
// so that a spreadsheet opens the Chinese texts) or JSON for a file.
#include <optional>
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

// How a class ended, in a word or two: "完成", "試算完成", "撤銷完成",
// "試算撤銷完成", "失敗", for a class the run was stopped before
// "未處理（已停止）", and for a class the tier may or may not have run
// "結果未確認".
std::string OutcomeWord(const RunReport& report, const ClassReport& classReport);
inline constexpr std::string_view kNotRunWord = "未處理（已停止）";
inline constexpr std::string_view kUnconfirmedWord = "結果未確認";
// A class nothing of which was tried (the connection lost before it, the
// tier never reached): to be run again, but not failed.
inline constexpr std::string_view kNotTriedWord = "未處理";

// The closing box's text naming each class whose outcome is not known, with
// where it will show; empty when there is none.
std::string UnconfirmedClassesText(const RunReport& report);

// The figures of one month as plain numbers (amounts as exact decimals,
// the offset as the positive amount offset), in the order of
// FigureColumns, and read back from such numbers.
std::vector<std::string> FigureFields(const MonthFigures& figures);
MonthFigures FiguresOfFields(const std::vector<std::string>& fields);

// The columns of FigureFields, in its order: the heading of a CSV file, the
// key of a JSON file, and whether the figure is an amount (kept as an exact
// decimal text) or a count.
struct FigureColumn {
  const char* name;
  const char* key;
  bool amount;
};
const std::vector<FigureColumn>& FigureColumns();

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
// A row of the table from the figures of a month before and after, each
// kNotMeasured where it was not counted.
ReportTableRow ReportTableRowOf(std::string classNo, std::string outcome, const std::optional<MonthFigures>& before,
                                const std::optional<MonthFigures>& after);
std::vector<ReportTableRow> ReportTableRows(const RunReport& report);

// The table as text, columns lined up for a fixed-width font (a Chinese
// character takes two columns), one line each, ending in a newline.
std::string ReportTableText(const RunReport& report);

// Lines of cells lined up the same way.
std::string AlignedTableText(const std::vector<std::vector<std::string>>& lines);

// One line of a CSV file: fields joined by commas, quoted where they hold
// a comma, a quote or a line break, ending in CR LF.
std::string CsvLine(const std::vector<std::string>& fields);

// A file of the report begins with its heading: the run's id as the run
// record keeps it, the branch, the month as
// typed and as stored, the user, the start time, the program's version, the
// database (its password masked), whether it was a dry run or an undo, the
// options.
// CSV: a line "label,value" each and an empty line before the table.
std::string ReportCsv(const RunReport& report);
std::string ReportJson(const RunReport& report);

}  // namespace tq
