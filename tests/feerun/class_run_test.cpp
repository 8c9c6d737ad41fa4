// One class's run end to end: reruns, months run out of order, the year
// change, other classes and branches, a single student, values holding
// quotes, pacing, and how a run stops.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/money.h"
#include "common/text_helpers.h"
#include "data/remote_object.h"
#include "data/statement_signing.h"
#include "fee_run_fixture.h"
#include "feedata/schema.h"

namespace tq::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The filters below work on snapshot rows as text, fields parted by bars, so a test can compare
// one class's or student's rows before and after a run.
class ClassRunTest : public FeeRunTest {
 protected:
  // Switches on the optional steps together: K1 is added, D1 is dropped, and the mark * picks the
  // fee kinds whose new price replaces the old one, as when A1 goes from 3000 to 3300.
  FeeRunRequest FullRequest() const {
    FeeRunRequest request = Request();
    request.AddFeeKind = "K1";
    request.DelFeeKind = "D1";
    request.SFeeMark = "*";
    return request;
  }

  // The match is a plain substring, so callers put bars around the value: |S1| cannot match inside
  // a longer number. Rows keep their order, which lets two results be compared directly.
  std::vector<std::string> RowsOf(const std::vector<std::string>& snapshot, const std::string& part) {
    std::vector<std::string> rows;
    for (const std::string& row : snapshot) {
      if (row.find(part) != std::string::npos) rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> RowsWithout(const std::vector<std::string>& snapshot, const std::string& part) {
    std::vector<std::string> rows;
    for (const std::string& row : snapshot) {
      if (row.find(part) == std::string::npos) rows.push_back(row);
    }
    return rows;
  }
  // The log mixes statements with pacing notes such as "-- Pause 500". Those starting with "-- P"
  // are kept, and dropping three characters leaves "Pause 500".
  std::vector<std::string> PacingOfLog() const {
    std::vector<std::string> pacing;
    for (const std::string& line : log_) {
      if (line.rfind("-- P", 0) == 0) pacing.push_back(line.substr(3));
    }
    return pacing;
  }
};

TEST_P(ClassRunTest, TheWholeClassIsBilledCarriedAndSummed) {
  RichClass();
  ASSERT_TRUE(Run(FullRequest()).done);
  EXPECT_THAT(Lines(), UnorderedElementsAre(
                           // Template, periodic line: D1 dropped.
                           "N1|0001|A1|2|3300|0|3300||NULL|ZZZZZZ|U01", "N1|0002|B1|1|500|0|500||NULL|ZZZZZZ|U01",
                           "N1|0003|P1|3|800|0|800||NULL|ZZZZZZ|U01",
                           // Copies at the new price, the periodic line, the added kind,
                           // the balance and the prepayment.
                           "S1|0001|A1|2|3300|0|3300||長期|ZZZZZZ|U01", "S1|0003|P1|3|800|0|800||NULL|ZZZZZZ|U01",
                           "S1|0099|K1|2|150|0|150|||ZZZZZZ|U01", "S1|1000|Z2|2|1500|0|1500||NULL|ZZZZZZ|U01",
                           "S1|1000|Z1|1|-2000|0|-2000||NULL|ZZZZZZ|U01",
                           "S2|0001|A1|2|3300|0|3300|||ZZZZZZ|U01", "S2|0003|P1|3|800|0|800||NULL|ZZZZZZ|U01",
                           "S2|0099|K1|2|150|0|150|||ZZZZZZ|U01", "S2|1000|Z2|2|-300|0|-300||NULL|ZZZZZZ|U01",
                           // Left on 1 May: only April's balance follows him.
                           "S3|1000|Z2|2|3000|0|3000||NULL|ZZZZZZ|U01",
                           // Saved by hand: untouched.
                           "H1|0001|A1|2|2800|0|2800|||CLERK|CLERK"));
  // A summary row adds up one student's lines of one fee way. S1's way 2 is 3300 + 150 + 1500 =
  // 4950 and S2's is 3300 + 150 - 300 = 3150, while S1's prepayment of -2000 stands alone under
  // way 1.
  EXPECT_THAT(Summaries(), UnorderedElementsAre(
                               "N1|1|500|0|500|0|U01|ZZZZZZ|U01", "N1|2|3300|0|3300|0|U01|ZZZZZZ|U01",
                               "N1|3|800|0|800|0|U01|ZZZZZZ|U01", "S1|1|-2000|0|-2000|0|U01|ZZZZZZ|U01",
                               "S1|2|4950|0|4950|0|U01|ZZZZZZ|U01", "S1|3|800|0|800|0|U01|ZZZZZZ|U01",
                               "S2|2|3150|0|3150|0|U01|ZZZZZZ|U01", "S2|3|800|0|800|0|U01|ZZZZZZ|U01",
                               "S3|2|3000|0|3000|0|U01|ZZZZZZ|U01", "H1|2|2800|0|2800|0|CLERK|CLERK|CLERK"));
  // April is closed for everyone but the student saved by hand in May.
  EXPECT_EQ(ReadAmount(Scalar("SELECT SUM(COLL_AMT-PAY_AMT) FROM TQM05 WHERE FEE_YM='200504' AND STUD_NO<>'H1'"))
                .ToText(),
            "0");
  // A closing row would have made this two.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200504' AND STUD_NO='H1'"), "1");
}

TEST_P(ClassRunTest, StampsComeFromTheClockAndTheUser) {
  RichClass();
  ASSERT_TRUE(Run(FullRequest()).done);
  for (const std::string table : {"TQT08", "TQM05"}) {
    // Counts the automatic rows whose stamps differ from the clock's 3 May 2005, 10:15:00, so zero
    // means that all of them agree. Rows saved by hand keep their own stamps and are left out.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + table +
                     " WHERE ENTRY_ID='ZZZZZZ' AND NOT (ENTRY_DATE='20050503' AND ENTRY_TIME='101500' AND "
                     "MODIFY_DATE='20050503' AND MODIFY_TIME='101500')"),
              "0");
  }
  // TQM05 is not asked the same, because the closing rows a run writes there carry Z3 in MODIFY_ID
  // in place of the user.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE ENTRY_ID='ZZZZZZ' AND MODIFY_ID<>'U01'"), "0");
}

// A run removes its own earlier rows and reopens the prepayments it had offset before it bills
// again. Without either step the second run would double lines or lose the offset.
TEST_P(ClassRunTest, TwoRunsLeaveTheRowsOfOne) {
  RichClass();
  ASSERT_TRUE(Run(FullRequest()).done);
  const std::vector<std::string> once = Snapshot();
  ASSERT_TRUE(Run(FullRequest()).done);
  EXPECT_THAT(Snapshot(), ElementsAreArray(once));
}

// May's run writes into April too: the Z3 lines and closing rows that carry April's balances
// forward. Running April again removes them, so May has to follow before the two months agree
// again.
TEST_P(ClassRunTest, AprilRunAgainAfterMayAndMayAgainLeaveMayAsItWas) {
  RichClass();
  FeeRunRequest april = FullRequest();
  april.FeeYmText = "9404";
  ASSERT_TRUE(Run(april).done);
  ASSERT_TRUE(Run(FullRequest()).done);
  const std::vector<std::string> may = Snapshot();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200504' AND FEE_KIND='Z3'"), "4");
  ASSERT_TRUE(Run(april).done);
  // April's carry-forward rows are gone until May is run again.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200504' AND FEE_KIND='Z3'"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200504' AND MODIFY_ID='Z3'"), "0");
  ASSERT_TRUE(Run(FullRequest()).done);
  // Compared in order with the snapshot taken before April's rerun, so a lost or doubled row in
  // either month shows.
  EXPECT_THAT(Snapshot(), ElementsAreArray(may));
}

// The neighbours share all but one part of the key: C02 is in the same branch, and the other C01
// is in branch 02. A statement that left out either condition would change their rows.
TEST_P(ClassRunTest, OtherClassesAndBranchesAreUntouched) {
  RichClass();
  RichClass("C02");
  RichClass("C01", "02");
  const std::vector<std::string> before = Snapshot();
  ASSERT_TRUE(Run(FullRequest()).done);
  const std::vector<std::string> after = Snapshot();
  EXPECT_EQ(RowsOf(after, "|C02|"), RowsOf(before, "|C02|"));
  // Branch and class are matched together, since |C01| alone would also find the class that was
  // run.
  EXPECT_EQ(RowsOf(after, "|02|C01|"), RowsOf(before, "|02|C01|"));
  // Prepayments are keyed by branch and prefix: C02's and branch 02's stay open.
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("01|S1|C01|2000|C01|Y", "01|S1||2000|C02|N",
                                                  "02|S1||2000|C01|N"));
}

TEST_P(ClassRunTest, AGivenStudentIsTheOnlyOneTouched) {
  RichClass();
  const std::vector<std::string> before = Snapshot();
  FeeRunRequest one = FullRequest();
  one.StudNo = "S1";
  ASSERT_TRUE(Run(one).done);
  const std::vector<std::string> narrowed = Snapshot();
  EXPECT_EQ(RowsWithout(narrowed, "|S1|"), RowsWithout(before, "|S1|"));
  // Shows that the narrowed run did change S1; otherwise the check above would also pass for a run
  // that did nothing.
  EXPECT_NE(RowsOf(narrowed, "|S1|"), RowsOf(before, "|S1|"));

  // The whole class gives the student exactly what his own run gave him.
  ASSERT_TRUE(Run(FullRequest()).done);
  // S1's amounts must not depend on who else is in the run, so his rows are the same whether he is
  // run alone or with the class.
  EXPECT_EQ(RowsOf(Snapshot(), "|S1|"), RowsOf(narrowed, "|S1|"));
}

// The typed month is in the Republic's calendar and the other two are as stored: 94 + 1911 = 2005,
// so 9401 is 200501 and the month before it is 200412.
struct YearChangeCase {
  std::string typed;
  std::string feeYm;
  std::string prevFeeYm;
};

class YearChangeTest : public FeeRunTest {};

TEST_P(YearChangeTest, TheMonthBeforeIsFoundAcrossTheYear) {
  // The cases share one student and one database, yet none of their eight stored months repeats,
  // so no case sees the rows of another. The last one also shows that a leading zero is accepted.
  const std::vector<YearChangeCase> cases = {
      {"9401", "200501", "200412"}, {"9412", "200512", "200511"}, {"100/01", "201101", "201012"},
      {"09405", "200505", "200504"}};
  Student("S1");
  for (const YearChangeCase& c : cases) {
    SCOPED_TRACE(c.typed);
    Line({.stud = "S1", .kind = "A1", .amount = "3000", .month = c.prevFeeYm});
    Summary({.stud = "S1", .coll = "3000", .pay = "2000", .month = c.prevFeeYm});
    ASSERT_TRUE(Run(c.typed).done);
    // 3000 billed less 2000 paid leaves 1000, which is brought into the new month as Z2 and taken
    // out of the old one as Z3 with the opposite sign.
    EXPECT_THAT(LinesOf("S1", c.feeYm), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||ZZZZZZ|U01",
                                                             "S1|1000|Z2|2|1000|0|1000||NULL|ZZZZZZ|U01"));
    EXPECT_THAT(LinesOf("S1", c.prevFeeYm), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK",
                                                                 "S1|1000|Z3|2|-1000|0|-1000||NULL|ZZZZZZ|U01"));
  }
}

// Quotes inside every value pasted into a statement are doubled: the run
// neither breaks nor does anything else than with ordinary values.
TEST_P(ClassRunTest, QuotesInValuesAreWrittenAsThey) {
  // Class, branch, user, students, fee kinds, the price mark and two remarks each hold a quote, so
  // a value pasted unchanged into a statement would break it or alter what it matches.
  const std::string cls = "C'1";
  const std::string branch = "0'1";
  context_.UserId = "O'Neil";
  Template("0001", "A'1", "2", "3000", "", cls, branch);
  Template("0002", "D'1", "2", "100", "", cls, branch);
  Student("N'1", "0", "20050101", "20050101", cls, branch);
  Student("S'1", "0", "20050101", "20050101", cls, branch);
  Line({.stud = "S'1", .kind = "A'1", .amount = "3000", .remk2 = "it's", .classNo = cls, .branch = branch});
  Summary({.stud = "S'1", .coll = "3000", .pay = "1000", .classNo = cls, .branch = branch});
  Prepayment("S'1", "400", "C'1", "N", "", branch);
  FeeKind("A'1", "2", "3300", "'new", branch);
  FeeKind("K'1", "2", "150", "", branch);

  FeeRunRequest request;
  request.Branch = branch;
  request.ClassNo = cls;
  request.FeeYmText = "94/05";
  request.AddFeeKind = "K'1";
  request.DelFeeKind = "D'1";
  request.SFeeMark = "'";
  const ClassRunOutcome outcome = Run(request);
  ASSERT_TRUE(outcome.done) << outcome.failedStep << " " << outcome.reason;
  EXPECT_THAT(Lines("200505", cls, branch),
              UnorderedElementsAre("N'1|0001|A'1|2|3300|0|3300||NULL|ZZZZZZ|O'Neil",
                                   "S'1|0001|A'1|2|3300|0|3300||it's|ZZZZZZ|O'Neil",
                                   "S'1|0099|K'1|2|150|0|150|||ZZZZZZ|O'Neil",
                                   "S'1|1000|Z2|2|2000|0|2000||NULL|ZZZZZZ|O'Neil",
                                   "S'1|1000|Z1|1|-400|0|-400||NULL|ZZZZZZ|O'Neil"));
  // The test's own statement needs the doubled quote as well: 'O''Neil' stands for O'Neil.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05 WHERE FEE_YM='200504' AND MODIFY_ID='Z3' AND ACCT_EMP='O''Neil'"),
            "1");
  // S'1's way 2 is the new price 3300, the added 150 and April's balance of 3000 - 1000 = 2000,
  // together 5450.
  EXPECT_THAT(Summaries("200505", cls, branch),
              UnorderedElementsAre("N'1|2|3300|0|3300|0|O'Neil|ZZZZZZ|O'Neil",
                                   "S'1|1|-400|0|-400|0|O'Neil|ZZZZZZ|O'Neil",
                                   "S'1|2|5450|0|5450|0|O'Neil|ZZZZZZ|O'Neil"));
  EXPECT_THAT(Prepayments(), UnorderedElementsAre("0'1|S'1|C'1|400|C'1|Y"));

  // The same run narrowed to the student, and run again: same rows.
  const std::vector<std::string> whole = Snapshot();
  request.StudNo = "S'1";
  ASSERT_TRUE(Run(request).done);
  // An empty student number means the whole class, so this run has to bring back N'1 and S'1
  // exactly as the first one left them.
  request.StudNo.clear();
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(Snapshot(), ElementsAreArray(whole));
}

// The order and length of the pauses are part of what a run promises. The data is kept small, one
// student with one balance, so that the per-student carry-forward part appears once in the list.
TEST_P(ClassRunTest, EachStatementIsFollowedByItsPacing) {
  Student("S1");
  Line({.stud = "S1", .kind = "A1", .amount = "3000"});
  Summary({.stud = "S1", .coll = "3000", .pay = "1000"});
  FeeKind("K1", "2", "150");
  FeeKind("K2", "2", "150");
  FeeRunRequest request = Request();
  request.SFeeMark = "*";
  // The list is split at the comma and each kind becomes a statement with its own pump and pause.
  request.AddFeeKind = "K1,K2";
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(PacingOfLog(),
              ElementsAre(
                  // prepayment reset, fee-line removal, summary-row removal
                  "PumpMessages", "Pause 500", "PumpMessages", "PumpMessages", "Pause 500",
                  // template, copy, periodic, new prices, two added kinds
                  "PumpMessages", "Pause 1000", "PumpMessages", "Pause 1000", "PumpMessages", "Pause 1000",
                  "PumpMessages", "Pause 1000", "PumpMessages", "Pause 1000", "PumpMessages", "Pause 1000",
                  // carry-forward clean-up, then one student's brought-forward line and closing row
                  "PumpMessages", "Pause 500", "Pause 500", "PumpMessages", "PumpMessages",
                  // prepayment offset, summary
                  "PumpMessages", "Pause 1000", "PumpMessages", "Pause 1000"));
  // The same twelve waits in milliseconds, in the order of the Pause entries above.
  EXPECT_EQ(Pauses(), (std::vector<int>{500, 500, 1000, 1000, 1000, 1000, 1000, 1000, 500, 500, 1000, 1000}));
}

TEST_P(ClassRunTest, ARepeatedStepPausesOnEveryRepeat) {
  Student("S1");
  Line({.stud = "S1", .kind = "A1", .amount = "3000"});
  // May's automatic line and April's Z3 line give both deletions something to remove. When the
  // first try is ignored, the count that follows still finds rows and the step is repeated.
  Line({.stud = "S1", .kind = "A1", .amount = "3000", .month = "200505", .entryId = "ZZZZZZ"});
  Line({.stud = "S1", .kind = "Z3", .amount = "-5", .seq = "1000", .entryId = "ZZZZZZ"});
  // The first execution of each deletion does nothing, as if it had been
  // lost on its way; the second clears.
  std::vector<std::string> ignoredOnce;
  // The full text of a statement is the key: its first appearance is noted and ignored, and the
  // same text is let through the next time. Two deletions with different texts are therefore each
  // lost once.
  connection_->ignoreWhen = [&ignoredOnce](const std::string& statement) {
    const bool deletion = statement.find("DELETE FROM TQT08") != std::string::npos;
    if (!deletion || std::find(ignoredOnce.begin(), ignoredOnce.end(), statement) != ignoredOnce.end()) return false;
    ignoredOnce.push_back(statement);
    return true;
  };
  ASSERT_TRUE(Run().done);
  const std::vector<std::string> pacing = PacingOfLog();
  ASSERT_GE(pacing.size(), 11u);
  // Fee-line removal: pump, count, repeat with pump and 100 ms.
  EXPECT_THAT(std::vector<std::string>(pacing.begin() + 2, pacing.begin() + 5),
              ElementsAre("PumpMessages", "PumpMessages", "Pause 100"));
  // Carried-line clean-up: pump and 500 ms, then a repeat pauses before it pumps.
  const std::vector<std::string> tail(pacing.begin() + 13, pacing.begin() + 17);
  EXPECT_THAT(tail, ElementsAre("PumpMessages", "Pause 500", "Pause 100", "PumpMessages"));
  // The old Z3 line is gone and none replaces it, because April has no summary row and so no
  // balance to carry.
  EXPECT_THAT(LinesOf("S1", "200504"), UnorderedElementsAre("S1|0001|A1|2|3000|0|3000|||CLERK|CLERK"));
}

TEST_P(ClassRunTest, AStepThatNeverClearsGivesUpAfterFiftyRepeats) {
  Student("S1");
  Summary({.stud = "S1", .coll = "10", .month = "200505", .entryId = "ZZZZZZ"});
  // The deletion is ignored however often it comes, so the automatic summary row stays and the
  // count after it does not reach zero.
  connection_->ignoreWhen = [](const std::string& statement) {
    return statement.find("DELETE FROM TQM05 WHERE ENTRY_ID") != std::string::npos;
  };
  const ClassRunOutcome outcome = Run();
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.failedStep, "刪除舊有自動產生之應收彙總");
  EXPECT_THAT(outcome.reason, HasSubstr("刪除舊有自動產生之應收彙總"));
  EXPECT_THAT(outcome.reason, HasSubstr("50"));
  // No statement failed here; the step gave up by its own count, so there is a reason but no
  // database error.
  EXPECT_FALSE(outcome.error.has_value());
  const long deletions = std::count_if(log_.begin(), log_.end(), [](const std::string& line) {
    // The leading space belongs to the statement as logged, and position 0 keeps out lines that
    // merely contain these words.
    return line.find(" DELETE FROM TQM05 WHERE ENTRY_ID") == 0;
  });
  // The first execution and fifty repeats.
  EXPECT_EQ(deletions, 51);
  // Nothing after the stopped step was issued.
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](const std::string& line) { return line.find("Insert Into") == 0; }),
            0);
}

TEST_P(ClassRunTest, AFailedStatementStopsTheClassAndARerunRepairsIt) {
  RichClass();
  // Takes away the table of fee kinds, which the added-kind step reads. The mark is cleared below
  // so that the new-price step drops out and the run gets as far as the added kinds.
  Exec("DROP TABLE TQC05");
  FeeRunRequest request = FullRequest();
  request.SFeeMark.clear();
  const ClassRunOutcome outcome = Run(request);
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.failedStep, "加入新增收費項目");
  ASSERT_TRUE(outcome.error.has_value());
  // The error keeps the statement that failed, recognised here by the added line's number 0099 and
  // its kind K1.
  EXPECT_THAT(outcome.error->Statement(), HasSubstr("'0099','K1'"));
  EXPECT_THAT(outcome.reason, HasSubstr("執行錯誤"));
  // Stopped there: nothing was carried and no summary row written.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_KIND IN ('Z2','Z3','Z1')"), "0");
  // The automatic summary rows come last in a run, so after a stop at the added kinds H1's row
  // saved by hand is the only one.
  EXPECT_THAT(Summaries(), UnorderedElementsAre("H1|2|2800|0|2800|0|CLERK|CLERK|CLERK"));

  // Creates the table again from the schema's own statements in the dialect of the database under
  // test. Its rows went with it, so the fee kinds are entered again below.
  for (const std::string& ddl : FeeSchemaStatements(connection_->Dialect())) {
    if (ddl.find("TQC05") != std::string::npos) Exec(ddl);
  }
  FeeKind("A1", "2", "3300", "*調整");
  FeeKind("K1", "2", "150");
  // The rerun needs no clearing by hand: it removes the lines the stopped run left behind before
  // writing its own. The third run then shows that the repaired state is stable.
  ASSERT_TRUE(Run(request).done);
  const std::vector<std::string> repaired = Snapshot();
  ASSERT_TRUE(Run(request).done);
  EXPECT_THAT(Snapshot(), ElementsAreArray(repaired));
  // One K1 line each for S1 and S2. The three Z3 lines below close the April balances of S1, S2
  // and S3.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200505' AND FEE_KIND='K1'"), "2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE FEE_YM='200504' AND FEE_KIND='Z3'"), "3");
}

// A month the month box refuses never reaches the database.
TEST_P(ClassRunTest, ARefusedMonthStopsTheRunBeforeAnyStatement) {
  RichClass();
  const std::vector<std::string> before = Snapshot();
  // The month text is judged as a whole: trailing characters, a quote, month 13, too few digits
  // and an empty box are all refused at the first step.
  for (const std::string month : {"9405x", "94/05'", "9413", "945", "", "94 05x"}) {
    SCOPED_TRACE(month);
    const ClassRunOutcome outcome = Run(month);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.failedStep, "推算處理年月");
    EXPECT_EQ(outcome.reason, "年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）");
    EXPECT_THAT(log_, IsEmpty());
  }
  EXPECT_THAT(Snapshot(), ElementsAreArray(before));
}

// The remote tier: statements arrive signed and are carried out on a real
// database; one that it refuses stops the class after its boxes.
class RefusingTier : public RemoteObject {
 public:
  RefusingTier(Connection& database, const std::string& refuse, std::vector<std::string>& received)
      : database_(database), refuse_(refuse), received_(received) {}
  // The first ten characters are the signature and the rest is the statement. It is recorded
  // before the refusal is decided, so a refused statement is also in the list. False reports the
  // refusal without throwing.
  bool proc_data(const std::string& signedStatement, const std::optional<std::string>&) override {
    const std::string statement = signedStatement.substr(10);
    received_.push_back(statement);
    if (statement.find(refuse_) != std::string::npos) return false;
    database_.Execute(statement);
    return true;
  }
  // Queries go into the same list, so one sent after the refusal would show up as its last entry.
  ResultSet Qry_Data(const std::string& signedStatement, const std::optional<std::string>&) override {
    received_.push_back(signedStatement.substr(10));
    return database_.Query(signedStatement.substr(10));
  }

 private:
  // The database and the list are borrowed and must outlive the tier; the test declares its list
  // ahead of the DataAccess that uses it.
  Connection& database_;
  std::string refuse_;
  std::vector<std::string>& received_;
};

TEST_P(ClassRunTest, ARefusedRemoteStatementStopsTheClassAfterItsBox) {
  RichClass();
  std::vector<std::string> received;
  ProgramContext remote;
  remote.UserId = "U01";
  remote.Branch = "01";
  remote.AccessMode = AccessMode::Remote;
  remote.ConnectionText = "http://tier.example/kav";
  remote.SigningWeights = WeightsOfLine("0123456789ABCDEFGHIJ");
  RecordingHost host;
  DataAccess data(remote, host);
  // The factory ignores the address it is given and returns a tier working on the test's own
  // database, so nothing goes over a network.
  data.SetRemoteObjectFactory([&](const std::string&) {
    // This column list singles out the copy of last month's lines. The template's insert does not
    // contain it and goes through, as N1's lines at the end show.
    return std::make_unique<RefusingTier>(db_->Admin(), "Insert Into TQT08 ( BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,"
                                                        "FEE_KIND,FEE_WAY, FEE_AMT,DISC_AMT,ADJ_AMT,REMK,REMK2,",
                                          received);
  });
  // Called directly, because the run has to use this remote DataAccess. The plain request drops no
  // kind and gives no mark, which is why N1 still has D1 and A1 at 3000.
  const ClassRunOutcome outcome = RunClassFeeTransfer(data, Request(), clock_);
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.failedStep, "複製上月每月收費明細");
  EXPECT_EQ(outcome.reason, "執行失敗！");
  // One box for one refusal: the user is told once, and the outcome carries the same text.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "執行失敗！");
  // The copy was the last statement the tier received.
  EXPECT_THAT(received.back(), HasSubstr(" FROM TQT08 A WHERE 1 = 1 "));
  // The template lines written before stay until the class is run again.
  EXPECT_THAT(LinesOf("N1"), UnorderedElementsAre("N1|0001|A1|2|3000|0|3000||NULL|ZZZZZZ|U01",
                                                  "N1|0002|B1|1|500|0|500||NULL|ZZZZZZ|U01",
                                                  "N1|0004|D1|2|100|0|100||NULL|ZZZZZZ|U01"));
}

TQ_ON_BOTH_DATABASES(ClassRunTest);
TQ_ON_BOTH_DATABASES(YearChangeTest);

}  // namespace
}  // namespace tq::test
