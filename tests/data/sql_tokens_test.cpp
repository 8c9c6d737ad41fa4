/*
 * Checks how a statement is cut into tokens under the SQLite and the MariaDB reading of the same
 * text. Each case carries one expected list per dialect, and Shown turns the real tokens into
 * strings of the same form so that the lists can be compared directly. Since Shown leaves blanks
 * out, a second test over the same cases joins the tokens again and proves that no byte is lost or
 * moved. A last test covers the matching of names apart from letter case.
 */
#include "data/sql_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tq {
namespace {

// The tokens but the blanks, each as kind:text; "…" marks one left open.
std::vector<std::string> Shown(std::string_view statement, SqlDialect dialect) {
  // Indexed by the numeric value of SqlTokenKind, so the order here must follow the order of that
  // enumeration. A kind added or moved there without a change here would give wrong labels or read
  // past the end of the array.
  static const char* const kNames[] = {"word", "blank", "symbol", "text", "name", "comment", "code-comment"};
  std::vector<std::string> shown;
  for (const SqlToken& token : TokenizeSql(statement, dialect)) {
    if (token.kind == SqlTokenKind::Blank) continue;
    shown.push_back(std::string(kNames[static_cast<int>(token.kind)]) + ":" + std::string(token.text) +
                    (token.closed ? "" : "…"));
  }
  return shown;
}

// One statement with the tokens expected from each dialect, in the form Shown gives them. The name
// becomes the suffix of the test's name, so it must be unique and made of letters and digits.
struct TokenCase {
  const char* name;
  const char* statement;
  std::vector<std::string> sqlite;
  std::vector<std::string> mariaDb;
};

class SqlTokensTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(SqlTokensTest, EachDatabaseReadsTheStatementSo) {
  EXPECT_EQ(Shown(GetParam().statement, SqlDialect::SQLite), GetParam().sqlite);
  EXPECT_EQ(Shown(GetParam().statement, SqlDialect::MariaDB), GetParam().mariaDb);
}

// Blanks are kept here, unlike in Shown, and so are tokens left open at the end of the statement.
TEST_P(SqlTokensTest, TheTokensHoldEveryByteInOrder) {
  for (const SqlDialect dialect : {SqlDialect::SQLite, SqlDialect::MariaDB}) {
    std::string joined;
    for (const SqlToken& token : TokenizeSql(GetParam().statement, dialect)) {
      // Checked before the text is added, so joined.size() is the offset where this token has to
      // start. For "SELECT 1" the tokens start at 0, 6 and 7; a gap or an overlap would show at
      // the first token it touches.
      EXPECT_EQ(token.begin, joined.size());
      joined += token.text;
    }
    EXPECT_EQ(joined, GetParam().statement);
  }
}

using Tokens = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Statements, SqlTokensTest,
    ::testing::Values(
        TokenCase{"SingleQuotes", "SELECT 'a;b' FROM T", Tokens{"word:SELECT", "text:'a;b'", "word:FROM", "word:T"},
                  Tokens{"word:SELECT", "text:'a;b'", "word:FROM", "word:T"}},
        TokenCase{"DoubledQuotes", "WHERE R='O''Neil;'", Tokens{"word:WHERE", "word:R", "symbol:=", "text:'O''Neil;'"},
                  Tokens{"word:WHERE", "word:R", "symbol:=", "text:'O''Neil;'"}},
        TokenCase{"ABackslashIsPlain", R"(VALUES ('a\', 'b'))",
                  Tokens{"word:VALUES", "symbol:(", R"(text:'a\')", "symbol:,", "text:'b'", "symbol:)"},
                  Tokens{"word:VALUES", "symbol:(", R"(text:'a\')", "symbol:,", "text:'b'", "symbol:)"}},
        TokenCase{"DoubleQuotedNames", R"(SELECT "Left"(a,1), "x""y;")",
                  Tokens{"word:SELECT", R"(name:"Left")", "symbol:(", "word:a", "symbol:,", "word:1", "symbol:)",
                         "symbol:,", R"(name:"x""y;")"},
                  Tokens{"word:SELECT", R"(text:"Left")", "symbol:(", "word:a", "symbol:,", "word:1", "symbol:)",
                         "symbol:,", R"(text:"x""y;")"}},
        TokenCase{"Backticks", "SELECT `a``;b` FROM `T`", Tokens{"word:SELECT", "name:`a``;b`", "word:FROM", "name:`T`"},
                  Tokens{"word:SELECT", "name:`a``;b`", "word:FROM", "name:`T`"}},
        TokenCase{"Brackets", "SELECT [a;b] FROM T", Tokens{"word:SELECT", "name:[a;b]", "word:FROM", "word:T"},
                  Tokens{"word:SELECT", "symbol:[", "word:a", "symbol:;", "word:b", "symbol:]", "word:FROM",
                         "word:T"}},
        TokenCase{"DashComments", "SELECT 1 -- ; x\n, 2", Tokens{"word:SELECT", "word:1", "comment:-- ; x", "symbol:,",
                                                                "word:2"},
                  Tokens{"word:SELECT", "word:1", "comment:-- ; x", "symbol:,", "word:2"}},
        TokenCase{"DashesWithoutABlankOnMariaDb", "SELECT 1--1, 2",
                  Tokens{"word:SELECT", "word:1", "comment:--1, 2"},
                  Tokens{"word:SELECT", "word:1", "symbol:-", "symbol:-", "word:1", "symbol:,", "word:2"}},
        TokenCase{"HashComments", "SELECT 1 # ; x\n, 2",
                  Tokens{"word:SELECT", "word:1", "symbol:#", "symbol:;", "word:x", "symbol:,", "word:2"},
                  Tokens{"word:SELECT", "word:1", "comment:# ; x", "symbol:,", "word:2"}},
        TokenCase{"BlockComments", "SELECT /* ; */ 1 /* open", Tokens{"word:SELECT", "comment:/* ; */", "word:1",
                                                                     "comment:/* open…"},
                  Tokens{"word:SELECT", "comment:/* ; */", "word:1", "comment:/* open…"}},
        TokenCase{"ExecutableComments", "/*!SET autocommit=0*/SELECT 1/*M!100000 ;*/",
                  Tokens{"comment:/*!SET autocommit=0*/", "word:SELECT", "word:1", "comment:/*M!100000 ;*/"},
                  Tokens{"code-comment:/*!SET autocommit=0*/", "word:SELECT", "word:1",
                         "code-comment:/*M!100000 ;*/"}},
        TokenCase{"OptimizerHints", "SELECT /*+ MAX_EXECUTION_TIME(0) */ 1",
                  Tokens{"word:SELECT", "comment:/*+ MAX_EXECUTION_TIME(0) */", "word:1"},
                  Tokens{"word:SELECT", "code-comment:/*+ MAX_EXECUTION_TIME(0) */", "word:1"}},
        TokenCase{"QuotesInsideComments", "SELECT 1 /* ' */ , '/*' -- '\n",
                  Tokens{"word:SELECT", "word:1", "comment:/* ' */", "symbol:,", "text:'/*'", "comment:-- '"},
                  Tokens{"word:SELECT", "word:1", "comment:/* ' */", "symbol:,", "text:'/*'", "comment:-- '"}},
        TokenCase{"UserVariablesAndChinese", "SELECT @x:=學費_1",
                  Tokens{"word:SELECT", "symbol:@", "word:x", "symbol::", "symbol:=", "word:學費_1"},
                  Tokens{"word:SELECT", "symbol:@", "word:x", "symbol::", "symbol:=", "word:學費_1"}},
        TokenCase{"AQuoteLeftOpen", "SELECT 'a", Tokens{"word:SELECT", "text:'a…"}, Tokens{"word:SELECT", "text:'a…"}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// Blanks are tokens too, so the four words stand at the even indexes 0, 2, 4 and 6. The backticks
// are not part of the name compared, and the whole word has to match: GET_LOCKS does not pass for
// GET_LOCK.
TEST(SqlTokenTest, AWordOrAQuotedNameNamesAWordInAnyLetterCase) {
  const std::vector<SqlToken> tokens = TokenizeSql("get_lock `Get_Lock` 'GET_LOCK' GET_LOCKS", SqlDialect::MariaDB);
  EXPECT_TRUE(tokens[0].Names("GET_LOCK"));
  EXPECT_TRUE(tokens[2].Names("GET_LOCK"));
  EXPECT_FALSE(tokens[4].Names("GET_LOCK"));  // a text literal
  EXPECT_FALSE(tokens[6].Names("GET_LOCK"));
}

}  // namespace
}  // namespace tq
