// The fee tables as a new database gets them: exactly the columns the
// statements name, the indexes the run filters on, no key that a run could
// violate, and texts that compare alike on both databases.
#include "feedata/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "data/db_error.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

using test::DatabaseKind;
using Names = std::vector<std::string>;

// The columns of every table, written out here on their own so that an
// added or missing column shows.
const std::map<std::string, Names>& ExpectedColumns() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::map<std::string, Names> tables = {
      {"TQT08",
       {"BRANCH", "CLASS_NO", "FEE_YM", "STUD_NO", "DATA_SEQ", "FEE_KIND", "FEE_WAY", "FEE_AMT", "DISC_AMT", "ADJ_AMT",
        "REMK", "REMK2", "ENTRY_ID", "ENTRY_DATE", "ENTRY_TIME", "MODIFY_ID", "MODIFY_DATE", "MODIFY_TIME"}},
      {"TQM05",
       {"BRANCH", "CLASS_NO", "FEE_YM", "FEE_WAY", "STUD_NO", "COLL_AMT", "PAY_AMT", "MONTH_COLL_AMT",
        "MONTH_PAY_AMT", "ACCT_EMP", "ENTRY_ID", "ENTRY_DATE", "ENTRY_TIME", "MODIFY_ID", "MODIFY_DATE",
        "MODIFY_TIME"}},
      {"TQM06", {"BRANCH", "STUD_NO", "CLASS_NO", "PREPAY_AMT", "ACTIVE_YM", "PROC_YN"}},
      {"TQT01", {"BRANCH", "CLASS_NO", "DATA_SEQ", "FEE_KIND", "FEE_WAY", "FEE_AMT", "FEE_YYMM"}},
      {"TQT02", {"BRANCH", "CLASS_NO", "STUD_NO", "STATUS_CODE", "ST_DATE", "UPDATE_DATE"}},
      {"TQC05", {"BRANCH", "FEE_KIND", "FEE_KIND_DESC", "FEE_WAY", "FEE_AMT", "REMK"}},
      {"TQM02",
       {"BRANCH", "CLASS_KEY", "CLASS_NO", "CLASS_NAME_CHI", "ST_DATE", "CLASS_KIND", "CLASS_YEAR", "STATUS_CODE"}},
      {"TQC02", {"CLASS_KIND", "CLASS_KIND_DESC"}},
      {"PMC01", {"USER_ID"}},
      {"PMT03", {"USER_ID", "GROUP_ID"}},
      {"PMT01", {"GROUP_ID", "PROG_ID"}},
      {"ZTM00", {"SYS_ID"}},
      {"FNC01", {"FNC_ID"}},
  };
  return tables;
}

// Takes its list by value, so the caller's order is untouched. Sorting both sides makes a
// comparison ignore the order in which a table declares its columns.
Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the first column of each row and turns NULL into an empty text. The result has a name so
// that it outlives the loop over its rows.
Names FirstColumn(Connection& connection, const std::string& query) {
  Names values;
  const ResultSet result = connection.Query(query);
  for (const DbRow& row : result.Rows()) values.push_back(row.at(0).value_or(""));
  return values;
}

// Each case starts from a database of its own in which CreateFeeSchema has just run, so rows
// written by one case cannot change the counts of another.
class FeeSchemaTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    database_ = std::make_unique<test::TestDatabase>(GetParam(), folder_);
    CreateFeeSchema(Db());
  }
  Connection& Db() { return database_->Admin(); }
  bool OnSqlite() const { return GetParam() == DatabaseKind::SQLite; }

  Names ColumnsOf(const std::string& table) {
    return FirstColumn(Db(), OnSqlite() ? "SELECT name FROM pragma_table_info('" + table + "')"
                                        : "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                          "DATABASE() AND TABLE_NAME = '" + table + "'");
  }

  // Every index of a table as its column list, "BRANCH,CLASS_NO".
  std::set<std::string> IndexesOf(const std::string& table) {
    // Index names are dropped and only the column lists are kept, since the names may differ
    // between databases. Two indexes over the same columns become one entry.
    std::set<std::string> indexes;
    if (OnSqlite()) {
      // On SQLite this takes one query for the index names and another for the columns of each.
      // The order by seqno matters, because an index on BRANCH,CLASS_NO does not serve the same
      // filters as one on CLASS_NO,BRANCH.
      for (const std::string& index : FirstColumn(Db(), "SELECT name FROM pragma_index_list('" + table + "')")) {
        std::string columns;
        for (const std::string& column :
             FirstColumn(Db(), "SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno")) {
          columns += (columns.empty() ? "" : ",") + column;
        }
        indexes.insert(columns);
      }
    } else {
      // MariaDB joins the columns itself, one row per index, in index order and with the same
      // comma, so both branches return texts that compare alike.
      for (const std::string& columns :
           FirstColumn(Db(), "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX SEPARATOR ',') FROM "
                             "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
                                 table + "' GROUP BY INDEX_NAME")) {
        indexes.insert(columns);
      }
    }
    return indexes;
  }

  // NULL reads as "(null)", which keeps it apart from an empty text in the expectations.
  std::string Scalar(const std::string& query) { return Db().Query(query).Value(0).value_or("(null)"); }

  // Declared before the database because members are destroyed in reverse order: the database goes
  // first, while its folder still exists.
  test::TempFolder folder_;
  std::unique_ptr<test::TestDatabase> database_;
};

TEST_P(FeeSchemaTest, EveryTableHasExactlyItsColumns) {
  // The loop below walks only the expected tables, so a table added to the schema alone would pass
  // it unnoticed. Comparing the counts catches that.
  ASSERT_EQ(FeeTableNames().size(), ExpectedColumns().size());
  for (const auto& [table, columns] : ExpectedColumns()) {
    EXPECT_EQ(Sorted(ColumnsOf(table)), Sorted(columns)) << table;
  }
}

TEST_P(FeeSchemaTest, TheRunsFiltersHaveTheirIndexes) {
  // The column lists are matched whole and in order. An index with one more column, or with the
  // same columns in another order, does not count.
  const std::vector<std::pair<std::string, std::string>> needed = {
      {"TQT08", "BRANCH,CLASS_NO,FEE_YM,STUD_NO"}, {"TQM05", "BRANCH,CLASS_NO,FEE_YM,STUD_NO"},
      {"TQT02", "BRANCH,CLASS_NO,STUD_NO"},        {"TQM06", "BRANCH,STUD_NO"},
      {"TQT01", "BRANCH,CLASS_NO"},
  };
  for (const auto& [table, columns] : needed) EXPECT_TRUE(IndexesOf(table).count(columns)) << table << " " << columns;
  // Indexes that begin with BRANCH serve the lookups by branch.
  for (const std::string table : {"TQM02", "TQC05"}) {
    const auto indexes = IndexesOf(table);
    // Searching backwards from position 0 can match only at the start: "BRANCH,CLASS_NO" passes
    // and "CLASS_NO,BRANCH" does not.
    EXPECT_TRUE(std::any_of(indexes.begin(), indexes.end(), [](const std::string& c) { return c.rfind("BRANCH", 0) == 0; }))
        << table;
  }
}

TEST_P(FeeSchemaTest, TakesLinesThatLookAlikeAndRowsWithColumnsLeftOut) {
  // The template insert leaves REMK2 out; the run may write the same line twice.
  const std::string line =
      "INSERT INTO TQT08 (BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK) "
      "VALUES ('01','A9401','200505','S1','0001','A1','2',4500.5,0,4500.5,'')";
  Db().Execute(line);
  // Under a unique key covering these columns, this second insert would throw and fail the case.
  Db().Execute(line);
  // Every column not named here must accept NULL or have a default, or the insert fails.
  Db().Execute("INSERT INTO TQM05 (BRANCH,STUD_NO) VALUES ('01','S1')");
  Db().Execute("INSERT INTO TQM05 (BRANCH,STUD_NO) VALUES ('01','S1')");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT08 WHERE REMK2 IS NULL"), "2");
  // Twice 4500.5 is 9001, and the text must carry no fraction on either database.
  EXPECT_EQ(Scalar("SELECT SUM(ADJ_AMT) FROM TQT08"), "9001");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQM05"), "2");
}

TEST_P(FeeSchemaTest, TextsCompareExactlyOnBothDatabases) {
  Db().Execute("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO) VALUES ('01','A9401 ','s1')");
  // A trailing blank and the letter case count, as they do on SQLite.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT02 WHERE CLASS_NO = 'A9401'"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT02 WHERE STUD_NO = 'S1'"), "0");
  // Finds the row by its exact texts, which shows that the two zero counts above come from the
  // comparison and not from a missing row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TQT02 WHERE CLASS_NO = 'A9401 ' AND STUD_NO = 's1'"), "1");
  // Chinese text keeps its characters.
  Db().Execute("INSERT INTO TQC02 (CLASS_KIND,CLASS_KIND_DESC) VALUES ('A','安親班')");
  EXPECT_EQ(Scalar("SELECT CLASS_KIND_DESC FROM TQC02 WHERE CLASS_KIND = 'A'"), "安親班");
  // The nopad part of the collation makes trailing blanks count and the bin part makes letter case
  // count. A single table with another engine or collation lowers the count below the number of
  // fee tables.
  if (!OnSqlite()) {
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND ENGINE = "
                     "'InnoDB' AND TABLE_COLLATION = 'utf8mb4_nopad_bin'"),
              std::to_string(FeeTableNames().size()));
  }
}

// Statements that name a column without its table's prefix run without
// ambiguity only while no other table of the statement has that column.
TEST_P(FeeSchemaTest, StatementsWithUnprefixedColumnsRun) {
  // The tables are empty, so what is tested is that each name resolves. In the second statement
  // the bare CLASS_KIND of the subquery binds to TQC02, the inner table, and the prefixed one to
  // the outer row. In the third, UPDATE_DATE is found in TQT02 alone.
  const Names statements = {
      "Select COUNT(*) FROM PMC01 A ,PMT03 B ,PMT01 C WHERE A.USER_ID='DEMO' AND A.USER_ID=B.USER_ID AND "
      "B.GROUP_ID=C.GROUP_ID AND PROG_ID='TQ47150'",
      "Select CLASS_KEY,CLASS_NAME_CHI,ST_DATE,(SELECT CLASS_KIND_DESC FROM TQC02 WHERE "
      "CLASS_KIND=TQM02.CLASS_KIND),CLASS_KIND  From TQM02 WHERE 1 = 1  AND STATUS_CODE='1'  AND BRANCH='01'  ORDER "
      "BY CLASS_YEAR DESC,CLASS_NO ",
      "SELECT DISTINCT A.BRANCH,B.STUD_NO FROM TQT01 A,TQT02 B WHERE 1 = 1 AND A.BRANCH=B.BRANCH AND "
      "A.CLASS_NO=B.CLASS_NO AND ((B.STATUS_CODE='0' AND Left(B.ST_DATE,6) <='200505') OR (B.STATUS_CODE<>'0' AND "
      "Right(UPDATE_DATE,2)='01' AND Left(UPDATE_DATE,6) > '200505'))",
      "SELECT CLASS_NO,FEE_YM,STUD_NO,SUM((PAY_AMT-COLL_AMT)) * -1  FROM TQM05 WHERE 1 = 1  GROUP BY "
      "CLASS_NO,FEE_YM,STUD_NO",
  };
  for (const std::string& statement : statements) {
    EXPECT_NO_THROW(Db().Query(statement)) << statement;
  }
  // FEE_YM can stand bare because TQC05 has no such column, while REMK exists in both tables and
  // needs its prefix. SQLite has no UPDATE over two tables and no built-in LEFT function, so there
  // the statement depends on the connection to adapt it.
  EXPECT_NO_THROW(Db().Execute(
      "UPDATE TQT08 A,TQC05 B SET A.FEE_AMT=B.FEE_AMT,A.ADJ_AMT=B.FEE_AMT WHERE A.BRANCH = '01'  AND A.CLASS_NO = "
      "'A9401'  AND FEE_YM = '200505' AND A.STUD_NO NOT IN ('') AND A.BRANCH=B.BRANCH AND A.FEE_KIND=B.FEE_KIND AND "
      "LEFT(B.REMK,1)='*'"));
}

// Names each case after its database kind, so a failure shows which one it happened on.
INSTANTIATE_TEST_SUITE_P(Databases, FeeSchemaTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

}  // namespace
}  // namespace tq
