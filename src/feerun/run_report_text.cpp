/*
 * Turns a RunReport into what people and programs read: an aligned text table, a CSV file and a
 * JSON document. The table goes through ReportTableRowOf, which joins the before and after figures
 * in one cell, while CSV and JSON keep them apart and take them from FigureFields. FigureFields,
 * FigureColumns and FiguresOfFields share one order of fields, and a change to one must be made in
 * all three. Counts and totals come from the run report's own functions, so the three forms rest
 * on the same figures.
 */
#include "feerun/run_report_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include "common/number_text.h"
#include "common/utf8_text.h"
#include "feerun/run_record.h"

namespace tq {
namespace {

// Goes through Money only for its digit grouping: 1234 becomes 1,234.
std::string Count(long long value) { return Money::FromWhole(value).ToGroupedText(); }
std::string Amount(Money value) { return value.ToGroupedText(); }

// Every fee line the run writes into the month, whatever its origin.
RowTally AllLines(const MonthFigures& f) {
  // The carried-forward lines are left out because they belong to the month before.
  return {f.regularLines.count + f.broughtForwardLines.count + f.prepaymentOffsetLines.count,
          f.regularLines.sum + f.broughtForwardLines.sum + f.prepaymentOffsetLines.sum};
}

// An offset line's amount is negative; the report speaks of what was offset.
Money Offset(const MonthFigures& f) { return -f.prepaymentOffsetLines.sum; }

// Three balances, 300 owed and 150 paid ahead, read 3（欠 300／溢 150）.
std::string CarriedText(const MonthFigures& f) {
  return Count(f.balancesCarried) + "（欠 " + Amount(f.owedCarried) + "／溢 " + Amount(f.creditsCarried) + "）";
}

// Two offset lines that sum to -500 read 2（500）.
std::string OffsetText(const MonthFigures& f) {
  return Count(f.prepaymentOffsetLines.count) + "（" + Amount(Offset(f)) + "）";
}

// The cells of one side of a row: the figures, or kNotMeasured in each.
struct FigureCells {
  std::string students, lines, receivable, carried, offset;
};

FigureCells CellsOf(const std::optional<MonthFigures>& f) {
  const std::string none(kNotMeasured);
  if (!f) return {none, none, none, none, none};
  return {Count(f->studentsBilled), Count(AllLines(*f).count), Amount(f->receivable.sum), CarriedText(*f),
          OffsetText(*f)};
}

// Columns a text takes in a fixed-width font: CJK characters and full-width
// forms take two.
size_t ShownWidth(std::string_view text) {
  size_t width = 0;
  for (std::string_view c : Utf8Chars(text)) {
    const auto lead = static_cast<unsigned char>(c[0]);
    // A character of three or more bytes with a lead byte from 0xE2 up counts as two columns. That
    // takes in the arrow → (E2 86 92) of the before and after cells as well as CJK; Latin letters
    // and other one- or two-byte characters count as one.
    width += (c.size() >= 3 && lead >= 0xE2) ? 2 : 1;
  }
  return width;
}

std::string Padded(const std::string& text, size_t width) {
  // The min keeps the unsigned subtraction from wrapping round to a huge length when the text is
  // wider than the column; such a text is returned whole.
  return text + std::string(width - std::min(width, ShownWidth(text)), ' ');
}

// The order must match ReportTableHeads, since the table pairs heads and cells by position alone.
std::vector<std::string> Cells(const ReportTableRow& row) {
  return {row.classNo, row.outcome, row.students, row.lines, row.receivable, row.carried, row.offset};
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a,"b" becomes "a,""b""". Line breaks stay in the quoted field, so one record may span several
// lines of the file.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The same for a month the class may not have measured.
std::vector<std::string> FigureFields(const std::optional<MonthFigures>& f) {
  // Takes the number of fields from an empty MonthFigures, so that a missing month fills as many
  // columns as a measured one and the later columns stay under their heads.
  if (!f) return std::vector<std::string>(FigureFields(MonthFigures{}).size(), std::string(kNotMeasured));
  return FigureFields(*f);
}

// The run's heading as a file lists it: label and value.
std::vector<std::pair<std::string, std::string>> HeadingFields(const RunReport& report) {
  const RunHeading& h = report.heading;
  return {{"執行代號", report.runId},
          {"分校", h.branch},
          {"轉檔月份", report.feeYmText},
          {"儲存月份", h.feeYm},
          {"使用者", h.userId},
          {"開始時間", h.startedAt},
          {"程式版本", h.programVersion},
          {"資料庫", h.database},
          {"試算", report.dryRun ? "是" : "否"},
          {"撤銷轉檔", report.undo ? "是" : "否"},
          {"增加項目", h.addFeeKind},
          {"減少項目", h.delFeeKind},
          {"新費用備註第一碼", h.priceMark},
          {"學生", h.studNo}};
}

// Pairs the fields with the keys of FigureColumns by index. Amounts stay text, so no decimal
// passes through a floating-point number; counts become JSON numbers. A column wrongly marked as a
// count would send an amount to stoll, which stops at the decimal point and drops the rest.
nlohmann::json FiguresJson(const MonthFigures& f) {
  nlohmann::json object = nlohmann::json::object();
  const std::vector<std::string> fields = FigureFields(f);
  for (size_t i = 0; i < fields.size(); ++i) {
    const FigureColumn& column = FigureColumns()[i];
    object[column.key] = column.amount ? nlohmann::json(fields[i]) : nlohmann::json(std::stoll(fields[i]));
  }
  return object;
}

// null for a month the class did not measure.
nlohmann::json FiguresJson(const std::optional<MonthFigures>& f) { return f ? FiguresJson(*f) : nlohmann::json(); }

}  // namespace

// A side that was not measured shows kNotMeasured in each of its cells. If both sides are missing
// their texts are equal, and BeforeAfterText shows the mark once.
ReportTableRow ReportTableRowOf(std::string classNo, std::string outcome, const std::optional<MonthFigures>& before,
                                const std::optional<MonthFigures>& after) {
  const FigureCells b = CellsOf(before);
  const FigureCells a = CellsOf(after);
  return {std::move(classNo),
          std::move(outcome),
          BeforeAfterText(b.students, a.students),
          BeforeAfterText(b.lines, a.lines),
          BeforeAfterText(b.receivable, a.receivable),
          BeforeAfterText(b.carried, a.carried),
          BeforeAfterText(b.offset, a.offset)};
}

// Written without grouping, so that the values can be read back by FiguresOfFields. The offset sum
// is written with its sign turned: -500 in the figures is 500 in the field.
std::vector<std::string> FigureFields(const MonthFigures& f) {
  return {std::to_string(f.studentsBilled),
          std::to_string(f.regularLines.count),
          f.regularLines.sum.ToText(),
          std::to_string(f.broughtForwardLines.count),
          f.broughtForwardLines.sum.ToText(),
          std::to_string(f.prepaymentOffsetLines.count),
          Offset(f).ToText(),
          std::to_string(f.carriedForwardLines.count),
          f.carriedForwardLines.sum.ToText(),
          std::to_string(f.closingRows.count),
          f.closingRows.sum.ToText(),
          std::to_string(f.receivable.count),
          f.receivable.sum.ToText(),
          std::to_string(f.balancesCarried),
          f.owedCarried.ToText(),
          f.creditsCarried.ToText(),
          std::to_string(f.handSavedStudents)};
}

// Built once on the first call and then shared by reference. The third member tells an amount from
// a count, which FiguresJson relies on; the second is the key in the JSON document, so renaming
// one changes the file for its readers.
const std::vector<FigureColumn>& FigureColumns() {
  static const std::vector<FigureColumn> columns = {
      {"收費學生數", "studentsBilled", false},
      {"一般費用筆數", "regularLines", false},
      {"一般費用金額", "regularAmount", true},
      {"上月結轉筆數", "broughtForwardLines", false},
      {"上月結轉金額", "broughtForwardAmount", true},
      {"預收沖銷筆數", "prepaymentOffsets", false},
      {"預收沖銷金額", "prepaymentOffsetAmount", true},
      {"上月結轉明細筆數", "carriedForwardLines", false},
      {"上月結轉明細金額", "carriedForwardAmount", true},
      {"上月結清應收筆數", "closingRows", false},
      {"上月結清應收金額", "closingAmount", true},
      {"應收彙總筆數", "receivableRows", false},
      {"應收金額", "receivable", true},
      {"結轉餘額筆數", "balancesCarried", false},
      {"結轉欠款", "owedCarried", true},
      {"結轉溢繳", "creditsCarried", true},
      {"手動存檔學生數", "handSavedStudents", false},
  };
  return columns;
}

// The reverse of FigureFields, by position. A list that is too short leaves the remaining figures
// at zero, so a new figure belongs at the end, where shorter lists still read correctly.
MonthFigures FiguresOfFields(const std::vector<std::string>& fields) {
  const auto whole = [&](size_t i) { return i < fields.size() ? ReadWholeNumber(fields[i]) : 0; };
  const auto amount = [&](size_t i) { return i < fields.size() ? ReadAmount(fields[i]) : Money(); };
  MonthFigures f;
  f.studentsBilled = whole(0);
  f.regularLines = {whole(1), amount(2)};
  f.broughtForwardLines = {whole(3), amount(4)};
  // Turns the sign back that FigureFields turned: 500 in the field is -500 in the figures.
  f.prepaymentOffsetLines = {whole(5), -amount(6)};
  f.carriedForwardLines = {whole(7), amount(8)};
  f.closingRows = {whole(9), amount(10)};
  f.receivable = {whole(11), amount(12)};
  f.balancesCarried = whole(13);
  f.owedCarried = amount(14);
  f.creditsCarried = amount(15);
  f.handSavedStudents = whole(16);
  return f;
}

// Compares the finished texts and not the values: 5 and 7 give 5 → 7, while 5 and 5 give just 5.
std::string BeforeAfterText(const std::string& before, const std::string& after) {
  return before == after ? after : before + " → " + after;
}

// The order of the tests matters: a class not run, unconfirmed or not tried would read 失敗 if done
// were looked at first and was false. The words for dry run and undo combine, so a dry run of an
// undo reads 試算撤銷完成.
std::string OutcomeWord(const RunReport& report, const ClassReport& classReport) {
  if (classReport.notRun) return std::string(kNotRunWord);
  if (classReport.outcome.unconfirmed) return std::string(kUnconfirmedWord);
  if (classReport.outcome.notTried) return std::string(kNotTriedWord);
  if (!classReport.outcome.done) return "失敗";
  const std::string done = report.undo ? "撤銷完成" : "完成";
  return report.dryRun ? "試算" + done : done;
}

std::string UnconfirmedClassesText(const RunReport& report) {
  std::string text;
  for (const ClassReport& c : report.classes) {
    if (!c.outcome.unconfirmed) continue;
    // The introduction is written only before the first class found, so the text stays empty when
    // every outcome is known, and a caller can test for that.
    text += (text.empty() ? "下列班級結果未確認（遠端服務可能已處理，但無法得知結果）：" : "") +
            std::string("\n班級 ") + c.outcome.classNo + "：" + c.outcome.reason;
  }
  return text;
}

std::vector<std::string> ReportTableHeads() {
  return {"班級", "結果", "收費學生", "費用明細", "應收金額", "結轉餘額（欠／溢）", "沖銷預收（金額）"};
}

std::vector<ReportTableRow> ReportTableRows(const RunReport& report) {
  std::vector<ReportTableRow> rows;
  for (const ClassReport& c : report.classes) {
    rows.push_back(ReportTableRowOf(c.outcome.classNo, OutcomeWord(report, c), c.before, c.after));
  }
  // A class nothing of which was tried counts with those not run, though
  // it is to be run again as a failed one is.
  int notTried = 0;
  for (const ClassReport& c : report.classes) notTried += !c.outcome.done && c.outcome.notTried ? 1 : 0;
  // FailedClassCount includes the classes not tried, so they are taken off here and added to those
  // not run. Of five classes with one failed, one not tried and one not run, FailedClassCount
  // gives 2; the line then shows 1 失敗 and 2 未處理, and 5 - 3 = 2 完成.
  const int failed = FailedClassCount(report) - notTried;
  const int notRun = NotRunClassCount(report) + notTried;
  const int unconfirmed = UnconfirmedClassCount(report);
  // What is left after the other three groups counts as done, so a class must fall into one group
  // only. Groups with no class are left out of the text, but the number done is shown even when it
  // is 0.
  rows.push_back(ReportTableRowOf(
      "合計",
      std::to_string(report.classes.size() - static_cast<size_t>(failed + notRun + unconfirmed)) + " 完成" +
          (failed > 0 ? "／" + std::to_string(failed) + " 失敗" : std::string()) +
          (notRun > 0 ? "／" + std::to_string(notRun) + " 未處理" : std::string()) +
          (unconfirmed > 0 ? "／" + std::to_string(unconfirmed) + " " + std::string(kUnconfirmedWord) : std::string()),
      TotalBefore(report), TotalAfter(report)));
  return rows;
}

// Needs two passes, because no line can be padded before the widest cell of each column is known.
// Lines may differ in length; a short one simply ends early.
std::string AlignedTableText(const std::vector<std::vector<std::string>>& lines) {
  std::vector<size_t> widths;
  for (const auto& line : lines) {
    if (widths.size() < line.size()) widths.resize(line.size(), 0);
    for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], ShownWidth(line[i]));
  }
  std::string text;
  for (const auto& line : lines) {
    std::string shown;
    // Two spaces part the columns. Padding the last cell leaves blanks at the end of the line,
    // which are cut off below.
    for (size_t i = 0; i < line.size(); ++i) shown += (i ? "  " : "") + Padded(line[i], widths[i]);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    text += shown + "\n";
  }
  return text;
}

std::string ReportTableText(const RunReport& report) {
  std::vector<std::vector<std::string>> lines = {ReportTableHeads()};
  for (const ReportTableRow& row : ReportTableRows(report)) lines.push_back(Cells(row));
  return AlignedTableText(lines);
}

// Ends in CR LF, the line end usual for CSV, whatever the platform.
std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + CsvField(fields[i]);
  return line + "\r\n";
}

std::string ReportCsv(const RunReport& report) {
  // Without the mark some spreadsheet programs take the file for a local code page and garble the
  // Chinese text.
  std::string csv = "\xEF\xBB\xBF";  // the byte-order mark
  auto line = [&](const std::vector<std::string>& fields) { csv += CsvLine(fields); };
  // The heading, a line each, and an empty line before the table.
  for (const auto& [label, value] : HeadingFields(report)) line({label, value});
  csv += "\r\n";
  // Six columns on the class come first, then every figure before, then every figure after. The
  // class lines and the total line below must keep to this layout.
  std::vector<std::string> heads = {"班級", "結果代碼", "結果", "失敗步驟", "原因", "秒數"};
  for (const FigureColumn& column : FigureColumns()) heads.push_back(std::string(column.name) + "（前）");
  for (const FigureColumn& column : FigureColumns()) heads.push_back(std::string(column.name) + "（後）");
  line(heads);
  // Takes optionals so that it serves both the classes, which may lack a month, and the totals,
  // which always have both. FigureFields returns a temporary that lives through the loop, so its
  // strings can be moved out.
  auto figures = [](std::vector<std::string>& fields, const std::optional<MonthFigures>& before,
                    const std::optional<MonthFigures>& after) {
    for (std::string& f : FigureFields(before)) fields.push_back(std::move(f));
    for (std::string& f : FigureFields(after)) fields.push_back(std::move(f));
  };
  for (const ClassReport& c : report.classes) {
    // A millisecond is ten ten-thousandths of a second, hence the factor 10: 1500 ms become 15000
    // ten-thousandths, which is 1.5 seconds.
    std::vector<std::string> fields = {c.outcome.classNo, std::string(ClassOutcomeCode(c)), OutcomeWord(report, c),
                                       c.outcome.failedStep,
                                       c.outcome.reason, Money::FromTenThousandths(c.duration.count() * 10).ToText()};
    figures(fields, c.before, c.after);
    line(fields);
  }
  // The five empty fields stand for the code, word, step, reason and seconds, so that the totals
  // fall under their figure columns.
  std::vector<std::string> total = {"合計", "", "", "", "", ""};
  figures(total, TotalBefore(report), TotalAfter(report));
  line(total);
  return csv;
}

std::string ReportJson(const RunReport& report) {
  nlohmann::json classes = nlohmann::json::array();
  for (const ClassReport& c : report.classes) {
    nlohmann::json entry = {{"classNo", c.outcome.classNo},
                            {"done", c.outcome.done},
                            {"outcome", ClassOutcomeCode(c)},
                            {"outcomeWord", OutcomeWord(report, c)},
                            {"seconds", Money::FromTenThousandths(c.duration.count() * 10).ToText()}};
    // The first case that fits decides which extra keys an entry has: a class not run gets notRun
    // and no reason, an unconfirmed one a reason but no failed step, and one that is done none of
    // them. Readers must expect these keys to be absent.
    if (c.notRun) {
      entry["notRun"] = true;
    } else if (c.outcome.unconfirmed) {
      entry["reason"] = c.outcome.reason;
    } else if (!c.outcome.done) {
      entry["failedStep"] = c.outcome.failedStep;
      entry["reason"] = c.outcome.reason;
    }
    // Both keys are written for every class, with null for a month not measured, unlike the keys
    // above.
    entry["before"] = FiguresJson(c.before);
    entry["after"] = FiguresJson(c.after);
    classes.push_back(std::move(entry));
  }
  const RunHeading& h = report.heading;
  const nlohmann::json options = {{"addFeeKinds", h.addFeeKind},
                                  {"dropFeeKinds", h.delFeeKind},
                                  {"priceMark", h.priceMark},
                                  {"student", h.studNo}};
  // The classes are moved in, so the array must not be used after this. failedClasses still
  // includes the classes not tried, which the table's total line counts as 未處理, so the two numbers
  // can differ.
  const nlohmann::json document = {{"runId", report.runId},
                                   {"branch", h.branch},
                                   {"feeMonth", report.feeYmText},
                                   {"storedFeeMonth", h.feeYm},
                                   {"userId", h.userId},
                                   {"startedAt", h.startedAt},
                                   {"programVersion", h.programVersion},
                                   {"database", h.database},
                                   {"dryRun", report.dryRun},
                                   {"undo", report.undo},
                                   {"stopped", report.stopped},
                                   {"options", options},
                                   {"failedClasses", FailedClassCount(report)},
                                   {"unconfirmedClasses", UnconfirmedClassCount(report)},
                                   {"classes", std::move(classes)},
                                   {"totalBefore", FiguresJson(TotalBefore(report))},
                                   {"totalAfter", FiguresJson(TotalAfter(report))}};
  // nlohmann::json sorts the keys of an object by name, so the file does not follow the order
  // written above. dump throws if a string is not valid UTF-8, so the texts must have been
  // converted before they reach the report.
  return document.dump(2) + "\n";
}

}  // namespace tq
