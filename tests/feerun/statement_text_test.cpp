// The statement texts as texts: filters present exactly when asked for,
// values pasted with their quotes doubled, stamps read piece by piece.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "common/stamp_clock.h"
#include "data/result_set.h"
#include "feerun/balance_carry_forward.h"
#include "feerun/class_run.h"
#include "feerun/earlier_rows_removal.h"
#include "feerun/fee_months.h"
#include "feerun/periodic_and_added_fees.h"
#include "feerun/prepayment_offset.h"
#include "feerun/receivable_summary.h"
#include "feerun/regular_fee_lines.h"
#include "feerun/statement_pieces.h"

namespace tq {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using NamedText = std::pair<std::string, std::string>;

// Every text a run builds, for one request.
std::vector<NamedText> AllTexts(const ClassRun& run) {
  // The labels show in a failure's trace, and the dropped-kinds test picks its three inserts by
  // them. The order is fixed, which lets two runs be compared entry by entry.
  std::vector<NamedText> texts = {
      {"reset", PrepaymentResetStatement(run)},
      {"reset count", PrepaymentResetCount(run)},
      {"line removal", AutoFeeLineDeletion(run)},
      {"line count", AutoFeeLineCount(run)},
      {"summary removal", AutoSummaryRowDeletion(run)},
      {"summary count", AutoSummaryRowCount(run)},
      {"excluded", ExcludedStudentQuery(run)},
      {"template", TemplateLinesInsert(run)},
      {"copy", PreviousMonthCopyInsert(run)},
      {"periodic", PeriodicLinesInsert(run)},
      {"new price", NewPriceUpdate(run)},
      {"carried removal", CarriedLineDeletion(run)},
      {"carried count", CarriedLineCount(run)},
      {"closing removal", ClosingRowDeletion(run)},
      {"closing count", ClosingRowCount(run)},
      {"brought forward", BroughtForwardInsert(run)},
      {"carried forward", CarriedForwardInsert(run)},
      {"closing row", ClosingRowInsert(run)},
      {"offset", PrepaymentOffsetInsert(run)},
      {"marking", PrepaymentMarkUpdate(run)},
      {"summary", ReceivableSummaryInsert(run)},
  };
  for (const std::string& kind : SplitAddedKinds(run.request.AddFeeKind)) {
    texts.push_back({"added " + kind, AddedKindInsert(run, kind)});
  }
  return texts;
}

// The clock stands still, so two runs built one after the other carry the same date and time, and
// a difference between their texts comes from their values alone.
class StatementTextTest : public ::testing::Test {
 protected:
  FeeRunRequest Plain() const {
    FeeRunRequest r;
    r.Branch = "01";
    r.ClassNo = "C01";
    r.FeeYmText = "9405";
    return r;
  }
  FixedStampClock clock_{"20050503", "101500"};
};

TEST_F(StatementTextTest, WithoutAStudentOrDroppedKindsNoFilterAppears) {
  const FeeRunRequest request = Plain();
  const ClassRun run{request, "U01", "200505", "200504", "('')", clock_};
  for (const auto& [name, text] : AllTexts(run)) {
    SCOPED_TRACE(name);
    // The opening quote belongs to the pattern: a join such as STUD_NO = B.STUD_NO does not match
    // it, nor does a NOT IN list, but a comparison with a pasted value does.
    EXPECT_THAT(text, Not(HasSubstr("STUD_NO = '")));
    EXPECT_THAT(text, Not(HasSubstr("FEE_KIND NOT IN")));
  }
}

TEST_F(StatementTextTest, AGivenStudentNarrowsEveryStatementOfTheClass) {
  FeeRunRequest request = Plain();
  request.StudNo = "S9";
  request.AddFeeKind = "K1";
  const ClassRun run{request, "U01", "200505", "200504", "('')", clock_};
  for (const auto& [name, text] : AllTexts(run)) {
    SCOPED_TRACE(name);
    EXPECT_THAT(text, HasSubstr("STUD_NO = 'S9' "));
  }
  // Where the selection itself is narrowed, not only a sub-select.
  EXPECT_THAT(PreviousMonthCopyInsert(run), HasSubstr(" AND A.CLASS_NO = 'C01'  AND A.STUD_NO = 'S9'  AND FEE_WAY = '2'"));
  // The NOT IN ('') is the list given to the run above, in the form it has when nobody is
  // excluded.
  EXPECT_THAT(NewPriceUpdate(run), HasSubstr(" AND A.STUD_NO NOT IN ('') AND A.STUD_NO = 'S9'  AND A.BRANCH=B.BRANCH"));
  EXPECT_THAT(AddedKindInsert(run, "K1"), HasSubstr(" AND A.CLASS_NO = 'C01'  AND A.STUD_NO = 'S9'  and B.BRANCH"));
  EXPECT_THAT(TemplateLinesInsert(run), HasSubstr(" AND A.CLASS_NO=B.CLASS_NO AND B.STUD_NO = 'S9'  AND A.FEE_WAY<>'3'"));
}

TEST_F(StatementTextTest, DroppedKindsFilterTheThreeInsertsOfTemplateAndCopiedLinesOnly) {
  FeeRunRequest request = Plain();
  request.DelFeeKind = "A1,B2";
  // A1 is both dropped and added, which shows that the added kind's insert goes without the filter
  // even for a kind on the dropped list.
  request.AddFeeKind = "A1";
  const ClassRun run{request, "U01", "200505", "200504", "('')", clock_};
  for (const auto& [name, text] : AllTexts(run)) {
    SCOPED_TRACE(name);
    const bool filtered = name == "template" || name == "copy" || name == "periodic";
    // Comparing two booleans checks both ways at once: the filter must be in the three inserts and
    // must be missing from the other texts.
    EXPECT_EQ(text.find("  and A.FEE_KIND NOT IN  ('A1','B2')") != std::string::npos, filtered);
  }
  // The run sees the request itself, not a copy, so a change made after the run was built shows in
  // the next text. One kind gives a list without a comma.
  request.DelFeeKind = "A1";
  EXPECT_EQ(DropFilter(run), "  and A.FEE_KIND NOT IN  ('A1')");
}

// Every value with a quote in it gives the text of the same value without
// one, with each quote doubled and nothing else changed.
TEST_F(StatementTextTest, QuotesInValuesAreDoubledAndChangeNothingElse) {
  // Each value has letters of its own, with an X where the quoted one has its quote, so a doubled
  // quote leads back to one field: B'R must appear as B''R, which maps to BXR.
  FeeRunRequest plain = Plain();
  plain.Branch = "BXR";
  plain.ClassNo = "CXL";
  plain.StudNo = "SXT";
  plain.AddFeeKind = "AXD,FXD";
  plain.DelFeeKind = "DXL,EXL";
  FeeRunRequest quoted = plain;
  quoted.Branch = "B'R";
  quoted.ClassNo = "C'L";
  quoted.StudNo = "S'T";
  quoted.AddFeeKind = "A'D,F'D";
  quoted.DelFeeKind = "D'L,E'L";
  const ClassRun plainRun{plain, "UXS", "200505", "200504", "('')", clock_};
  const ClassRun quotedRun{quoted, "U'S", "200505", "200504", "('')", clock_};
  const std::vector<NamedText> plainTexts = AllTexts(plainRun);
  const std::vector<NamedText> quotedTexts = AllTexts(quotedRun);
  ASSERT_EQ(plainTexts.size(), quotedTexts.size());
  const std::vector<std::pair<std::string, std::string>> back = {
      {"B''R", "BXR"}, {"C''L", "CXL"}, {"S''T", "SXT"}, {"U''S", "UXS"},
      {"A''D", "AXD"}, {"F''D", "FXD"}, {"D''L", "DXL"}, {"E''L", "EXL"}};
  for (size_t i = 0; i < plainTexts.size(); ++i) {
    SCOPED_TRACE(plainTexts[i].first);
    std::string text = quotedTexts[i].second;
    for (const auto& [from, to] : back) {
      // Four characters become three, and the search goes on behind them. A quote left single, as
      // in B'R, matches no pair, stays in the text and fails the comparison.
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    EXPECT_EQ(text, plainTexts[i].second);
  }
  // quotedRun refers to quoted, so the mark set now reaches the text. The outer two of the four
  // quotes delimit the literal, the inner two are the one quote doubled.
  quoted.SFeeMark = "'";
  EXPECT_THAT(NewPriceUpdate(quotedRun), testing::EndsWith(" AND LEFT(B.REMK,1)=''''"));
}

// The three deletions of the removal quote the branch with QuoteSqlText
// (trimmed); every other statement pastes it as it is.
TEST_F(StatementTextTest, TheRemovalsQuoteTheBranchTrimmed) {
  FeeRunRequest request = Plain();
  request.Branch = " 01 ";
  const ClassRun run{request, "U01", "200505", "200504", "('')", clock_};
  // The deletion and its count are compared whole, since they must choose the same rows: their
  // WHERE clauses agree to the blank.
  EXPECT_EQ(AutoSummaryRowDeletion(run),
            " DELETE FROM TQM05 WHERE ENTRY_ID = 'ZZZZZZ' AND BRANCH = '01' AND CLASS_NO = 'C01'  AND FEE_YM = "
            "'200505' ");
  EXPECT_EQ(AutoSummaryRowCount(run),
            "SELECT COUNT(*) FROM TQM05 WHERE ENTRY_ID = 'ZZZZZZ' AND BRANCH = '01' AND CLASS_NO = 'C01'  AND "
            "FEE_YM = '200505' ");
  EXPECT_THAT(PrepaymentResetStatement(run), HasSubstr(" and BRANCH = ' 01 ' "));
  EXPECT_THAT(AutoFeeLineDeletion(run), HasSubstr("ENTRY_ID = 'ZZZZZZ' AND BRANCH = '01' AND CLASS_NO"));
}

// A clock that moves on each time it is read.
class TickingClock : public StampClock {
 public:
  // The readers are const, so the counters are mutable. Days and times count apart: the first pair
  // reads D1 and T1, the second D2 and T2.
  std::string Today() const override { return "D" + std::to_string(++days_); }
  std::string Now() const override { return "T" + std::to_string(++times_); }

 private:
  mutable int days_ = 0;
  mutable int times_ = 0;
};

TEST_F(StatementTextTest, EachStampIsReadFromTheClockAsItsPieceIsBuilt) {
  const FeeRunRequest request = Plain();
  const TickingClock clock;
  const ClassRun run{request, "U01", "200505", "200504", "('')", clock};
  EXPECT_EQ(StampValues(run), "'ZZZZZZ' , 'D1' , 'T1' , 'U01' , 'D2' , 'T2' ");
  // The clock goes on from the two pairs read above, so this text starts at D3 and T3; swapping
  // the two expectations would change the numbers.
  EXPECT_THAT(ClosingRowInsert(run), HasSubstr("'U01' , 'ZZZZZZ' , 'D3' , 'T3' , 'Z3' , 'D4' , 'T4'  FROM TQM05 "));
}

TEST(ExcludedStudentListTest, RowsBecomeAQuotedListThatIsNeverEmpty) {
  auto list = [](std::vector<DbRow> rows) {
    ResultSet set(std::move(rows));
    return ExcludedStudentListOf(set);
  };
  // An empty pair of brackets after NOT IN is not valid in standard SQL, so no rows still give a
  // list with one empty text in it.
  EXPECT_EQ(list({}), "('')");
  EXPECT_EQ(list({{DbValue("S1")}, {DbValue("S2")}}), "('S1','S2')");
  // The number is trimmed, the null row leaves neither an entry nor a stray comma, and the quote
  // is doubled.
  EXPECT_EQ(list({{DbValue(" S1 ")}, {std::nullopt}, {DbValue("O'K")}}), "('S1','O''K')");
  EXPECT_EQ(list({{std::nullopt}, {std::nullopt}}), "('')");
}

TEST(FeeMonthsTest, TheStoredMonthAndTheMonthBefore) {
  struct Case {
    std::string typed, feeYm, prevFeeYm;
  };
  // The last two digits are the month, those before them the Republic of China year: 9405 gives 94
  // + 1911 = 2005 and month 05. January steps back a year, so 9401 pairs 200501 with 200412.
  for (const Case& c : std::vector<Case>{{"9405", "200505", "200504"},
                                         {"94/05", "200505", "200504"},
                                         {"9401", "200501", "200412"},
                                         {"9412", "200512", "200511"},
                                         {"9410", "200510", "200509"},
                                         {"100/01", "201101", "201012"},
                                         {"09405", "200505", "200504"}}) {
    SCOPED_TRACE(c.typed);
    const FeeMonths months = DeriveFeeMonths(c.typed);
    EXPECT_EQ(months.feeYm, c.feeYm);
    EXPECT_EQ(months.prevFeeYm, c.prevFeeYm);
  }
}

}  // namespace
}  // namespace tq
