// The run report: each figure of a class agrees with the rows the run left,
// counted here from the rows themselves; a dry run counts the same and
// leaves the database exactly as it began; the table and the files show
// those figures.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/money.h"
#include "fee_run_fixture.h"
#include "feedata/schema.h"
#include "feerun/run_report_text.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;

// A row text of the fixture split at "|".
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  std::istringstream in(row);
  for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
  if (!row.empty() && row.back() == '|') fields.push_back("");
  return fields;
}

class RunReportTest : public FeeRunTest {
 protected:
  void SetUp() override {
    FeeRunTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    // Every origin: template and copied lines, a periodic fee, an added
    // kind, owed and credit balances, a prepayment, a student saved by hand.
    RichClass();
    Prepayment("S2", "700", "C01");
  }

  RunReport RunReported(bool dryRun) {
    ClassLoopSettings settings = LoopSettings();
    settings.dryRun = dryRun;
    FeeRunRequest request = Request();
    request.AddFeeKind = "K1";
    ClassLoopObserver quiet;
    return RunClasses(*data_, request, {"C01"}, quiet, settings);
  }

  std::vector<std::string> Dump() { return DumpTables(db_->Admin()); }
};

TEST_P(RunReportTest, EachFigureAgreesWithTheRowsTheRunLeft) {
  const RunReport report = RunReported(false);
  ASSERT_EQ(report.classes.size(), 1u);
  const ClassReport& c = report.classes[0];
  ASSERT_TRUE(c.outcome.done) << c.outcome.reason;
  ASSERT_TRUE(c.after.has_value());
  const MonthFigures& f = *c.after;

  // Counted here from the fixture's own reading of the rows.
  std::set<std::string> billed;
  std::map<std::string, RowTally> byKind;  // "regular", "Z1", "Z2"
  for (const std::string& line : Lines("200505")) {
    const std::vector<std::string> l = Fields(line);  // stud|seq|kind|way|fee|disc|adj|remk|remk2|entry|modifier
    if (l[9] != "ZZZZZZ") continue;
    billed.insert(l[0]);
    const std::string origin = l[2] == "Z1" || l[2] == "Z2" ? l[2] : "regular";
    byKind[origin].count += 1;
    byKind[origin].sum += ReadAmount(l[6]);
  }
  RowTally carried;
  Money owed;
  Money credits;
  for (const std::string& line : Lines("200504")) {
    const std::vector<std::string> l = Fields(line);
    if (l[9] != "ZZZZZZ" || l[2] != "Z3") continue;
    carried.count += 1;
    carried.sum += ReadAmount(l[6]);
    if (ReadAmount(l[6]) < Money()) owed += -ReadAmount(l[6]);
    if (ReadAmount(l[6]) > Money()) credits += ReadAmount(l[6]);
  }
  RowTally receivable;
  std::set<std::string> handSaved;
  for (const std::string& row : Summaries("200505")) {
    const std::vector<std::string> r = Fields(row);  // stud|way|coll|pay|monthColl|monthPay|acct|entry|modifier
    receivable.count += 1;
    receivable.sum += ReadAmount(r[2]);
    if (r[7] != "ZZZZZZ") handSaved.insert(r[0]);
  }
  RowTally closing;
  for (const std::string& row : Summaries("200504")) {
    const std::vector<std::string> r = Fields(row);
    if (r[7] != "ZZZZZZ" || r[8] != "Z3") continue;
    closing.count += 1;
    closing.sum += ReadAmount(r[2]);
  }

  // Every origin is present, so no figure agrees by being empty.
  for (const std::string origin : {"regular", "Z1", "Z2"}) EXPECT_GT(byKind[origin].count, 0) << origin;
  EXPECT_GT(owed, Money());
  EXPECT_GT(credits, Money());
  EXPECT_FALSE(handSaved.empty());

  EXPECT_EQ(f.studentsBilled, static_cast<long long>(billed.size()));
  EXPECT_EQ(f.regularLines.count, byKind["regular"].count);
  EXPECT_EQ(f.regularLines.sum, byKind["regular"].sum);
  EXPECT_EQ(f.broughtForwardLines.count, byKind["Z2"].count);
  EXPECT_EQ(f.broughtForwardLines.sum, byKind["Z2"].sum);
  EXPECT_EQ(f.prepaymentOffsetLines.count, byKind["Z1"].count);
  EXPECT_EQ(f.prepaymentOffsetLines.sum, byKind["Z1"].sum);
  EXPECT_EQ(f.carriedForwardLines.count, carried.count);
  EXPECT_EQ(f.carriedForwardLines.sum, carried.sum);
  EXPECT_EQ(f.balancesCarried, carried.count);
  EXPECT_EQ(f.owedCarried, owed);
  EXPECT_EQ(f.creditsCarried, credits);
  EXPECT_EQ(f.closingRows.count, closing.count);
  EXPECT_EQ(f.closingRows.sum, closing.sum);
  EXPECT_EQ(f.receivable.count, receivable.count);
  EXPECT_EQ(f.receivable.sum, receivable.sum);
  EXPECT_EQ(f.handSavedStudents, static_cast<long long>(handSaved.size()));

  // Before the first run the month held only what the clerk saved by hand.
  ASSERT_TRUE(c.before.has_value());
  EXPECT_EQ(c.before->studentsBilled, 0);
  EXPECT_EQ(c.before->receivable.count, 1);
  EXPECT_EQ(c.before->handSavedStudents, 1);
}

TEST_P(RunReportTest, ADryRunCountsWhatARunWouldWriteAndLeavesTheDatabaseAsItWas) {
  const std::vector<std::string> before = Dump();
  const RunReport dry = RunReported(true);
  EXPECT_EQ(Dump(), before);
  ASSERT_TRUE(dry.classes.at(0).outcome.done);
  EXPECT_TRUE(dry.dryRun);
  EXPECT_EQ(OutcomeWord(dry, dry.classes[0]), "試算完成");

  const RunReport real = RunReported(false);
  ASSERT_TRUE(real.classes.at(0).outcome.done);
  const MonthFigures& wouldBe = *dry.classes[0].after;
  const MonthFigures& written = *real.classes[0].after;
  EXPECT_EQ(wouldBe.studentsBilled, written.studentsBilled);
  EXPECT_EQ(wouldBe.receivable.sum, written.receivable.sum);
  EXPECT_EQ(wouldBe.regularLines.count, written.regularLines.count);
  EXPECT_EQ(wouldBe.prepaymentOffsetLines.sum, written.prepaymentOffsetLines.sum);
  EXPECT_EQ(wouldBe.owedCarried, written.owedCarried);

  // A dry run after the real one: before and after are alike, and still
  // nothing changes.
  const std::vector<std::string> written_rows = Dump();
  const RunReport again = RunReported(true);
  EXPECT_EQ(Dump(), written_rows);
  EXPECT_EQ(again.classes[0].before->receivable.sum, again.classes[0].after->receivable.sum);
}

TEST_P(RunReportTest, TheTableAndTheFilesShowTheFiguresBeforeAndAfter) {
  const RunReport report = RunReported(false);
  const MonthFigures& after = *report.classes.at(0).after;
  const std::string table = ReportTableText(report);
  EXPECT_THAT(table, HasSubstr("班級"));
  EXPECT_THAT(table, HasSubstr("C01"));
  EXPECT_THAT(table, HasSubstr("完成"));
  EXPECT_THAT(table, HasSubstr("合計"));
  // The hand-saved row of 2800 was there before the run.
  EXPECT_THAT(table, HasSubstr("2,800 → " + after.receivable.sum.ToGroupedText()));

  const std::string csv = ReportCsv(report);
  // The run's id first: the report is found in the run record by it.
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF執行代號," + report.runId + "\r\n分校,01\r\n轉檔月份,94/05\r\n儲存月份,200505\r\n", 0), 0u)
      << csv.substr(0, 80);
  EXPECT_EQ(report.runId.size(), 32u);
  EXPECT_THAT(csv, HasSubstr("\r\n增加項目,K1\r\n"));
  EXPECT_THAT(csv, HasSubstr("\r\n\r\n班級,結果代碼,結果,"));
  EXPECT_THAT(csv, HasSubstr("\r\nC01,DONE,完成,,,"));
  EXPECT_THAT(csv, HasSubstr("\r\n合計,"));
  const std::string json = ReportJson(report);
  EXPECT_THAT(json, HasSubstr("\"classNo\": \"C01\""));
  EXPECT_THAT(json, HasSubstr("\"runId\": \"" + report.runId + "\""));
  EXPECT_THAT(json, HasSubstr("\"outcome\": \"DONE\""));
  EXPECT_THAT(json, HasSubstr("\"receivable\": \"" + after.receivable.sum.ToText() + "\""));
}

TQ_ON_BOTH_DATABASES(RunReportTest);

// C01 done; C02 failed after it counted its month; C03 refused before it
// counted anything. What a class did not measure is "—" (JSON: null), never 0.
TEST(ReportTextTest, FiguresAClassDidNotMeasureShowAsADash) {
  MonthFigures counted;
  counted.studentsBilled = 3;
  counted.receivable = {3, ReadAmount("9000")};
  RunReport report;
  report.feeYmText = "94/05";
  report.heading.branch = "01";
  report.classes.push_back({.outcome = {.classNo = "C01", .done = true}, .before = counted, .after = counted});
  report.classes.push_back({.outcome = {.classNo = "C02", .failedStep = "結轉前月餘額", .reason = "x"},
                            .before = counted,
                            .after = std::nullopt});
  report.classes.push_back({.outcome = {.classNo = "C03", .failedStep = "確認班級未在轉檔中", .reason = "y"},
                            .before = std::nullopt,
                            .after = std::nullopt});

  const std::vector<ReportTableRow> rows = ReportTableRows(report);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].receivable, "9,000");
  EXPECT_EQ(rows[1].receivable, "9,000 → —");
  EXPECT_EQ(rows[1].offset, "0（0） → —");
  const ReportTableRow& refused = rows[2];
  for (const std::string& cell : {refused.students, refused.lines, refused.receivable, refused.carried, refused.offset}) {
    EXPECT_EQ(cell, "—");
  }

  // The CSV's fields of a class: five about the class, then the figures before and after.
  std::map<std::string, std::vector<std::string>> csvFields;
  std::istringstream csv(ReportCsv(report));
  for (std::string line; std::getline(csv, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (!fields.empty()) csvFields[fields[0]] = fields;
  }
  const std::vector<std::string> dashes(17, "—");
  const std::vector<std::string>& c02 = csvFields["C02"];
  ASSERT_EQ(c02.size(), 6u + 34u);
  EXPECT_EQ(c02[1], "FAILED");
  EXPECT_EQ(c02[6], "3");
  EXPECT_EQ(std::vector<std::string>(c02.begin() + 23, c02.end()), dashes);
  const std::vector<std::string>& c03 = csvFields["C03"];
  ASSERT_EQ(c03.size(), 6u + 34u);
  EXPECT_EQ(std::vector<std::string>(c03.begin() + 6, c03.begin() + 23), dashes);
  EXPECT_EQ(std::vector<std::string>(c03.begin() + 23, c03.end()), dashes);

  const nlohmann::json json = nlohmann::json::parse(ReportJson(report));
  EXPECT_EQ(json["classes"][1]["before"]["receivable"], "9000");
  EXPECT_TRUE(json["classes"][1]["after"].is_null());
  EXPECT_TRUE(json["classes"][2]["before"].is_null());
  EXPECT_TRUE(json["classes"][2]["after"].is_null());
}

TEST(ReportTextTest, AFigureTheClassDidNotChangeShowsOnce) {
  EXPECT_EQ(BeforeAfterText("145,050", "145,050"), "145,050");
  EXPECT_EQ(BeforeAfterText("1,234,500", "1,240,000"), "1,234,500 → 1,240,000");
}

}  // namespace
}  // namespace tq::test
