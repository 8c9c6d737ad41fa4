/*
 * Turns the fee tables into lists of text lines that tests compare with ==. Two fixed query lists,
 * one row by row and one summed per student, go through the same routine, which joins columns with
 * bars, normalises amounts and sorts. The class filter works on the finished text and runs no
 * query of its own.
 */
#include "fee_rows.h"

#include <algorithm>
#include <utility>

#include "common/money.h"

namespace tq::test {
namespace {

// Each query's rows as text, an amount (the columns named) in its one
// written form whatever the database's decimal form, sorted.
using RowQueries = std::vector<std::pair<std::string, std::vector<size_t>>>;

std::vector<std::string> SortedRows(Connection& db, const RowQueries& queries) {
  std::vector<std::string> rows;
  for (const auto& [query, amounts] : queries) {
    const ResultSet result = db.Query(query);
    for (const DbRow& row : result.Rows()) {
      std::string text;
      for (size_t c = 0; c < row.size(); ++c) {
        // Positions count from 0 and include the literal table tag, so FEE_AMT in the first TQT08
        // query is 8. Adding or moving a column means renumbering its list.
        const bool amount = std::find(amounts.begin(), amounts.end(), c) != amounts.end();
        text += (c ? "|" : "") + (!row[c] ? "NULL" : amount ? ReadAmount(*row[c]).ToText() : *row[c]);
      }
      rows.push_back(text);
    }
  }
  // No query has an ORDER BY, so equality rests on this sort; duplicates stay, so a doubled row
  // shows.
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

std::vector<std::string> FeeRows(Connection& db) {
  const RowQueries queries = {
      {"SELECT 'TQT08',BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK,REMK2,"
       "ENTRY_ID,MODIFY_ID FROM TQT08",
       {8, 9, 10}},
      {"SELECT 'TQM05',BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,ACCT_EMP,"
       "ENTRY_ID,MODIFY_ID FROM TQM05",
       {6, 7, 8, 9}},
      {"SELECT 'TQM06',BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN FROM TQM06", {4}},
  };
  return SortedRows(db, queries);
}

std::vector<std::string> FeeRowsOfClass(Connection& db, const std::string& classNo) {
  std::vector<std::string> rows;
  for (std::string& row : FeeRows(db)) {
    // The bars make the match a whole column: A940 does not pick A9401. This needs CLASS_NO to be
    // neither first nor last in a query.
    if (row.find("|" + classNo + "|") != std::string::npos) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tq::test

namespace tq::test {

std::vector<std::string> BooksByStudent(Connection& db) {
  // COUNT(*) at position 4 of the Z1 query stays plain text; only the sum at 5 is read as an
  // amount.
  const RowQueries queries = {
      {"SELECT 'TQT08',BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK,ENTRY_ID"
       " FROM TQT08 WHERE FEE_KIND <> 'Z1'",
       {8, 9, 10}},
      {"SELECT 'Z1',BRANCH,FEE_YM,STUD_NO,COUNT(*),SUM(FEE_AMT) FROM TQT08 WHERE FEE_KIND = 'Z1'"
       " GROUP BY BRANCH,FEE_YM,STUD_NO",
       {5}},
      {"SELECT 'TQM05',BRANCH,FEE_YM,STUD_NO,SUM(COLL_AMT),SUM(PAY_AMT),SUM(MONTH_COLL_AMT),SUM(MONTH_PAY_AMT)"
       " FROM TQM05 GROUP BY BRANCH,FEE_YM,STUD_NO",
       {4, 5, 6, 7}},
      {"SELECT 'TQM06',BRANCH,STUD_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN FROM TQM06", {3}},
  };
  return SortedRows(db, queries);
}

}  // namespace tq::test
