/*
 * Checks the text that AdaptStatementForSqlite makes of a statement, without opening a database.
 * Each case pairs a statement with the whole text expected, so a case whose two texts are equal
 * proves that nothing was touched. Three rewrites are covered: calls of Left and Right, an UPDATE
 * over two tables, and string literals holding NUL bytes. The NUL cases have a suite of their own
 * because their texts need std::string.
 */
#include "data/sqlite_statement_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tq {
namespace {

using namespace std::string_literals;

struct RewriteCase {
  const char* name;
  const char* statement;
  const char* adapted;
};

class SqliteStatementTextTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(SqliteStatementTextTest, AdaptsOnlyWhatSqliteReadsDifferently) {
  EXPECT_EQ(AdaptStatementForSqlite(GetParam().statement), GetParam().adapted);
}

// LEFT and RIGHT are join keywords to SQLite, so a call gets its name quoted in the letters it
// had, but only before a parenthesis, blanks allowed between, and not after an identifier
// character. "UPDATE T1 A,T2 B SET A.X=B.Y" becomes "UPDATE T1 AS A SET X=B.Y FROM T2 AS B": the
// first table stays the target, assigned columns lose their prefix, and the second table moves to
// a FROM ahead of any WHERE. Commas and WHERE inside a literal or subquery do not count.
INSTANTIATE_TEST_SUITE_P(
    Statements, SqliteStatementTextTest,
    ::testing::Values(
        RewriteCase{"LeftAndRight", "SELECT Left(UPDATE_DATE,6), Right(B.UPDATE_DATE,2) FROM T",
                    "SELECT \"Left\"(UPDATE_DATE,6), \"Right\"(B.UPDATE_DATE,2) FROM T"},
        RewriteCase{"AnyLetterCase", "WHERE LEFT(B.REMK,1)='A' AND right (X,2)='01'",
                    "WHERE \"LEFT\"(B.REMK,1)='A' AND \"right\" (X,2)='01'"},
        RewriteCase{"InsideLiteralsUntouched", "SELECT 'Left(x,1)', 'it''s Right(y,2)' FROM T",
                    "SELECT 'Left(x,1)', 'it''s Right(y,2)' FROM T"},
        RewriteCase{"PrecededByAnIdentifierCharacter", "SELECT MYLEFT(a,1), X_Right(b,2), ALeft (c) FROM T",
                    "SELECT MYLEFT(a,1), X_Right(b,2), ALeft (c) FROM T"},
        RewriteCase{"JoinsUntouched", "SELECT * FROM A LEFT JOIN B ON A.X=B.X RIGHT JOIN C ON 1=1",
                    "SELECT * FROM A LEFT JOIN B ON A.X=B.X RIGHT JOIN C ON 1=1"},
        RewriteCase{"QuotedNamesUntouched", "SELECT \"Left\"(a,1), `Right`(b,1) FROM T",
                    "SELECT \"Left\"(a,1), `Right`(b,1) FROM T"},
        RewriteCase{"ChineseBeforeTheCall", "SELECT '班'||Left(a,1) FROM T", "SELECT '班'||\"Left\"(a,1) FROM T"},
        RewriteCase{"NewPriceUpdate",
                    "UPDATE TQT08 A,TQC05 B SET A.FEE_AMT=B.FEE_AMT,A.ADJ_AMT=B.FEE_AMT WHERE A.BRANCH = '01'  AND "
                    "A.BRANCH=B.BRANCH AND A.FEE_KIND=B.FEE_KIND AND LEFT(B.REMK,1)='A'",
                    "UPDATE TQT08 AS A SET FEE_AMT=B.FEE_AMT,ADJ_AMT=B.FEE_AMT FROM TQC05 AS B WHERE A.BRANCH = "
                    "'01'  AND A.BRANCH=B.BRANCH AND A.FEE_KIND=B.FEE_KIND AND \"LEFT\"(B.REMK,1)='A'"},
        RewriteCase{"UpdateWithAsAndLowerCase", "update t1 as a , t2 b set a.x = b.y where a.k=b.k",
                    "UPDATE t1 AS a SET x = b.y FROM t2 AS b where a.k=b.k"},
        RewriteCase{"UpdateWithoutWhere", "UPDATE T1 A,T2 B SET A.X=B.Y", "UPDATE T1 AS A SET X=B.Y FROM T2 AS B"},
        RewriteCase{"SetValueWithCommaAndWhereInsideLiteral",
                    "UPDATE T1 A,T2 B SET A.X='a, WHERE b',A.Y=Left(B.Z,2) WHERE A.K=B.K",
                    "UPDATE T1 AS A SET X='a, WHERE b',Y=\"Left\"(B.Z,2) FROM T2 AS B WHERE A.K=B.K"},
        RewriteCase{"SingleTableUpdateUntouched", "UPDATE TQM06 SET PROC_YN='N' WHERE A=1",
                    "UPDATE TQM06 SET PROC_YN='N' WHERE A=1"},
        RewriteCase{"SubqueryCommaIsNotATableList",
                    "UPDATE T SET X=(SELECT MAX(Y) FROM U, V WHERE U.K=V.K) WHERE Z=1",
                    "UPDATE T SET X=(SELECT MAX(Y) FROM U, V WHERE U.K=V.K) WHERE Z=1"},
        // Form feed and vertical tab are blanks to SQLite as to a space.
        RewriteCase{"FormFeedAndVerticalTabAreBlanks", "\fUPDATE\vT1\fA,\vT2 B\vSET A.X=Left\f(B.Y,1)\fWHERE A.K=B.K",
                    "\fUPDATE T1 AS A SET X=\"Left\"\f(B.Y,1) FROM T2 AS B WHERE A.K=B.K"},
        RewriteCase{"LeadingBlanksKept", " \t\nUPDATE T1 A,T2 B SET A.X=1", " \t\nUPDATE T1 AS A SET X=1 FROM T2 AS B"}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

// Texts with NUL bytes cannot be C strings: these cases hold std::string.
struct NulCase {
  const char* name;
  // Filled from literals with the s suffix, which carry their length; a plain C string would end
  // at the first NUL.
  std::string statement;
  std::string adapted;
};

// Builds the argument list of a char() call: ZerosOf(3) is "0,0,0". A count below 1 still gives
// "0".
std::string ZerosOf(int count) {
  std::string zeros = "0";
  for (int n = 1; n < count; ++n) zeros += ",0";
  return zeros;
}

class SqliteNulByteTest : public ::testing::TestWithParam<NulCase> {};

TEST_P(SqliteNulByteTest, ALiteralWithNulBytesBecomesTheSameTextWithoutThem) {
  EXPECT_EQ(AdaptStatementForSqlite(GetParam().statement), GetParam().adapted);
}

// The literal is cut at its NULs and joined again with ||, each run of NULs becoming a char() call
// with one 0 per byte. The parentheses keep the result a single operand. A doubled quote stays
// doubled within its piece: O'' before the NUL becomes 'O'''. In the last case 101 NULs make one
// call with 100 zeros and a second with the one left over.
INSTANTIATE_TEST_SUITE_P(
    Statements, SqliteNulByteTest,
    ::testing::Values(
        NulCase{"InTheMiddle", "SELECT 1 WHERE STUD_NO='ab\0cd'"s, "SELECT 1 WHERE STUD_NO=('ab'||char(0)||'cd')"},
        NulCase{"AtBothEndsAndInARow", "VALUES ('\0a\0\0')"s, "VALUES ((char(0)||'a'||char(0,0)))"},
        NulCase{"OnlyANul", "X IN ('\0','b')"s, "X IN ((char(0)),'b')"},
        NulCase{"BesideADoubledQuote", "VALUES ('O''\0''N')"s, "VALUES (('O'''||char(0)||'''N'))"},
        NulCase{"OtherLiteralsUntouched", "VALUES ('a', 'b\0', 'c')"s, "VALUES ('a', ('b'||char(0)), 'c')"},
        NulCase{"QuotedNamesAndCommentsUntouched", "SELECT \"a\0\" -- x\0\n, '\0'"s,
                "SELECT \"a\0\" -- x\0\n, (char(0))"s},
        NulCase{"WithTheOtherAdaptations", "UPDATE T1 A,T2 B SET A.X=Left('a\0b',2) WHERE A.K=B.K"s,
                "UPDATE T1 AS A SET X=\"Left\"(('a'||char(0)||'b'),2) FROM T2 AS B WHERE A.K=B.K"},
        NulCase{"ALongRunIsSplitAcrossCalls", "'" + std::string(101, '\0') + "'",
                "(char(" + ZerosOf(100) + ")||char(0))"}),
    [](const ::testing::TestParamInfo<NulCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq
